#include "chat_instructions/capabilities.hpp"

#include <string_view>

#include "chat_instructions/fixed_texts.hpp"

namespace zolk::chat_instructions {

namespace {

std::string joined_or(std::vector<std::string> const& items, std::string_view none)
{
    if (items.empty())
        return std::string(none);
    std::string out;
    for (auto const& item : items) {
        if (!out.empty())
            out += ", ";
        out += item;
    }
    return out;
}

}  // namespace

std::vector<std::string> mcp_server_labels(Json const& servers)
{
    std::vector<std::string> labels;
    if (!servers.is_array())
        return labels;
    for (auto const& server : servers) {
        auto const& enabled = json_member(server, "enabled");
        bool const disabled = enabled.is_boolean() && !enabled.get<bool>();
        labels.push_back(std::string(json_text_member(server, "name").value_or("?")) +
                         (disabled ? " (desactivado)" : " (activo)"));
    }
    return labels;
}

std::vector<std::string> enabled_skill_names(Json const& skills)
{
    std::vector<std::string> names;
    if (!skills.is_array())
        return names;
    for (auto const& skill : skills) {
        auto const& enabled = json_member(skill, "enabled");
        auto const name = json_text_member(skill, "name");
        if (name && !(enabled.is_boolean() && !enabled.get<bool>()))
            names.emplace_back(*name);
    }
    return names;
}

std::string capabilities_paragraph(Json const& mcp_server_list, Json const& skills_list)
{
    std::string out(capabilities_head());
    out += joined_or(mcp_server_labels(json_member(mcp_server_list, "servers")), "ninguno");
    out += capabilities_middle();
    out += joined_or(enabled_skill_names(json_member(skills_list, "skills")), "ninguna");
    out += capabilities_tail();
    return out;
}

}  // namespace zolk::chat_instructions
