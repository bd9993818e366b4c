#pragma once

namespace zolk::history_store {
struct HistoryChatState;
struct TurnOperation;
struct SupersededTurns;
struct FullHistory;
struct HistoryPage;
struct PageWindow;
}  // namespace zolk::history_store
