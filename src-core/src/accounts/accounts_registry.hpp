// The engine accounts registry `accounts.json` of the core state folder, as far as the harness reads it: per
// engine the accounts by id and the active one. Reading is tolerant: a missing, unreadable or rejected file gives
// the default registry, and every engine record comes back normalised.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zolk::accounts {

// One sign-in of an engine. The registry's other account fields (e-mail, plan, time added, usage) are checked
// when the file is read but not kept here.
struct Account {
    std::string id;
};

struct EngineAccounts {
    std::string active;      // the id of the account the engine uses
    bool auto_switch = true;  // work may move to another signed-in account at a usage limit
    std::vector<Account> accounts;
};

struct Registry {
    EngineAccounts claude;
    EngineAccounts codex;
    EngineAccounts antigravity;
    bool wait = true;  // a turn stopped by a usage limit waits for the reset
};

// Active "default", switching allowed, one account "default".
[[nodiscard]] EngineAccounts default_engine_accounts();

// Drops accounts whose id is not 1 to 32 ASCII letters, digits or "-", or repeats an earlier id; restores the
// "default" account when none is left; points `active` at the first account when it names none.
void normalize_engine_accounts(EngineAccounts& record);

// The registry in `folder`, each engine record normalised. The whole file is rejected (the default registry is
// used) when it is not JSON, repeats a registry key within one object, lacks an engine's `active` or an account's
// `id`, or holds a value of the wrong type. Never fails; takes no lock.
[[nodiscard]] Registry load_accounts(std::filesystem::path const& folder);

}  // namespace zolk::accounts
