#pragma once

struct sqlite3;
struct sqlite3_stmt;

namespace zolk::sqlite {
class Database;
class Statement;
class CachedStatement;
class StatementCache;
class Transaction;
}  // namespace zolk::sqlite
