#include "model_defaults/account_fingerprint.hpp"

#include "foundation/sha256.hpp"

namespace zolk::model_defaults {

std::string account_fingerprint(Json const& account)
{
    Json identity = Json::array();
    for (char const* key : {"type", "email", "planType", "plan"})
        identity.push_back(json_member(account, key));
    return sha256_hex(compact_json(identity));
}

}  // namespace zolk::model_defaults
