#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "mcp_servers/mcp_server_list.hpp"
#include "support/temp_dir.hpp"

namespace zolk::mcp_servers {
namespace {

constexpr char const* kBuiltin =
    R"("builtin":[{"id":"cua_repl","name":"Navegador","source":"Integrado · cua_repl","tools":2,"transport":"http"},)"
    R"({"id":"zolk_integrations","name":"Integraciones y encargos","source":"Integrado · zolk_integrations",)"
    R"("tools":6,"transport":"http"}])";

class McpServerList : public ::testing::Test {
public:
    void write(char const* text)
    {
        std::filesystem::create_directories(dir / ".zolk-runtime" / "core");
        std::ofstream(dir / ".zolk-runtime" / "core" / "mcp-servers.json") << text;
    }

    zolk::testing::TempDir dir;
};

TEST_F(McpServerList, ShowsTheStoredServersInNameOrderWithoutSealedValues)
{
    write(R"({"servers":{)"
          R"("web":{"transport":"http","url":"https://x.test/mcp","headers":{"X-Key":{"secret":"dpapi:AAAA"}},)"
          R"("enabled":false},)"
          R"("local":{"transport":"stdio","command":"srv","args":["-v"],"env":{"B":{"value":"2"},"A":{"secret":"s"}},)"
          R"("shared":true},)"
          R"("odd":{"transport":"http","shared":true,"enabled":"yes","env":[1]}},"version":1})");
    EXPECT_EQ(compact_json(list_mcp_servers(dir.path())),
              std::string(R"({)") + kBuiltin +
                  R"(,"servers":[)"
                  R"({"args":["-v"],"command":"srv","enabled":true,"env":[{"name":"A","secret":true},)"
                  R"({"name":"B","value":"2"}],"headers":[],"last_test":null,"name":"local","shared":true,)"
                  R"("transport":"stdio","url":null},)"
                  R"({"args":null,"command":null,"enabled":true,"env":[],"headers":[],"last_test":null,"name":"odd",)"
                  R"("shared":false,"transport":"http","url":null},)"
                  R"({"args":null,"command":null,"enabled":false,"env":[],"headers":[{"name":"X-Key","secret":true}],)"
                  R"("last_test":null,"name":"web","shared":false,"transport":"http","url":"https://x.test/mcp"}]})");
}

TEST_F(McpServerList, ReadsAnUnusableFileAsNoServers)
{
    char const* const files[] = {nullptr, "", "[]", R"({"servers":[]})", "{not json", R"({"version":1})"};
    for (auto const* file : files) {
        SCOPED_TRACE(file ? file : "no file");
        std::filesystem::remove(dir / ".zolk-runtime" / "core" / "mcp-servers.json");
        if (file)
            write(file);
        EXPECT_EQ(compact_json(list_mcp_servers(dir.path())), std::string("{") + kBuiltin + R"(,"servers":[]})");
    }
}

}  // namespace
}  // namespace zolk::mcp_servers
