#include "single_instance/edition_identity.hpp"

namespace zolk::desktop {

EditionIdentity edition_identity(std::string_view bundle_identifier)
{
    std::string const identifier(bundle_identifier);
    if (bundle_identifier == "com.velmorant.zolk.qa")
        return {"Zolk QA", "ZolkQA.URL", identifier};
    if (bundle_identifier == "com.velmorant.zolk.dev")
        return {"Zolk DEV", "ZolkDEV.URL", identifier};
    return {"Zolk", "Zolk.URL", identifier};
}

}  // namespace zolk::desktop
