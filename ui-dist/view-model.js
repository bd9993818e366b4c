// What the interface shows, worked out from what the core answers, without touching the page: the chat list grouped
// by sections, the timeline entries of a chat page, the live fold of the chat's harness events over them, and the
// engine status line. Plain functions over plain values, so that they can be tested outside a browser.
(function (root) {
  'use strict';

  var TERMINAL = { completed: true, interrupted: true, failed: true };
  var ENGINE_NAMES = { codex: 'Codex', claude: 'Claude Code', antigravity: 'Antigravity' };
  var ENGINE_STATES = {
    connected: 'Conectado',
    authorizing: 'Esperando el inicio de sesión',
    disconnected: 'Sin sesión',
    unavailable: 'No disponible',
  };
  var TURN_MARKS = {
    completed: 'Turno terminado',
    interrupted: 'Turno detenido',
    failed: 'El turno falló',
  };

  function text(value) { return typeof value === 'string' ? value : ''; }

  // The chat list: one group per section (in the order the core gives them), then the chats outside every section.
  // A chat whose section is unknown stays visible among the loose chats.
  function groupChats(state) {
    var chats = Array.isArray(state && state.chats) ? state.chats : [];
    var sessions = Array.isArray(state && state.sessions) ? state.sessions : [];
    var known = {};
    var groups = sessions.filter(function (session) { return session && typeof session.id === 'string'; })
      .map(function (session) {
        known[session.id] = true;
        return { id: session.id, name: text(session.name), chats: [] };
      });
    var loose = { id: null, name: '', chats: [] };
    chats.forEach(function (chat) {
      if (!chat || typeof chat.id !== 'string') return;
      var item = { id: chat.id, name: text(chat.name), pinned: chat.pinned === 1 || chat.pinned === true,
        state: text(chat.state) };
      var group = typeof chat.session_id === 'string' && known[chat.session_id]
        ? groups.find(function (candidate) { return candidate.id === chat.session_id; }) : loose;
      group.chats.push(item);
    });
    return groups.concat([loose]);
  }

  // The chat that opens first: the principal chat when the list holds it, else the first chat.
  function firstChatId(state) {
    var chats = Array.isArray(state && state.chats) ? state.chats : [];
    var principal = state && state.principal_chat_id;
    if (typeof principal === 'string' && chats.some(function (chat) { return chat && chat.id === principal; })) {
      return principal;
    }
    var first = chats.find(function (chat) { return chat && typeof chat.id === 'string'; });
    return first ? first.id : null;
  }

  function messageEntry(message) {
    var role = message.role === 'assistant' ? 'assistant' : 'user';
    var body = typeof message.body === 'string' ? message.body : text(message.text);
    return {
      kind: role,
      itemId: typeof message.item_id === 'string' ? message.item_id : null,
      turnId: typeof message.turn_id === 'string' ? message.turn_id : null,
      text: body,
      pending: message.source === 'pending_local' || (role === 'user' && typeof message.item_id !== 'string'),
    };
  }

  // A chat view from one timeline page: the person's and the assistant's messages in page order, and the status
  // of each turn the page knows.
  function viewFromPage(page) {
    var turns = {};
    (Array.isArray(page && page.native_turns) ? page.native_turns : []).forEach(function (turn) {
      if (turn && typeof turn.id === 'string') turns[turn.id] = text(turn.status) || text(turn.engine_state);
    });
    var entries = (Array.isArray(page && page.messages) ? page.messages : [])
      .filter(function (message) { return message && (message.role === 'user' || message.role === 'assistant'); })
      .map(messageEntry);
    var actions = Array.isArray(page && page.actions) ? page.actions : [];
    return {
      chatId: page && typeof page.id === 'string' ? page.id : null,
      name: text(page && page.name),
      state: text(page && page.state),
      entries: entries,
      turns: turns,
      running: actions.some(function (action) {
        return action && (action.status === 'running' || action.status === 'sent') && !action.stop_requested;
      }),
    };
  }

  function findItem(view, itemId) {
    for (var i = 0; i < view.entries.length; i++) {
      if (view.entries[i].itemId === itemId) return view.entries[i];
    }
    return null;
  }

  // Folds one harness event of the chat's thread into the view. Answers what the caller should do next:
  // "reread" when the core's own record must be read again (a turn ended, a send failed), else nothing.
  function applyHarnessEvent(view, event) {
    if (!event || typeof event.method !== 'string') return null;
    var data = event.data && typeof event.data === 'object' ? event.data : {};
    var turnId = typeof event.turn_id === 'string' ? event.turn_id : null;
    switch (event.method) {
      case 'turn/started':
        if (turnId && !TERMINAL[view.turns[turnId]]) view.turns[turnId] = text(data.status) || 'inProgress';
        return null;
      case 'turn/completed':
        if (turnId) view.turns[turnId] = text(data.status) || 'completed';
        return 'reread';
      case 'zolk/sendFailed':
        return 'reread';
      case 'item/started':
      case 'item/completed':
      case 'item/agentMessage/delta':
        break;
      default:
        return null;
    }
    if (turnId && TERMINAL[view.turns[turnId]]) return null;
    var itemId = typeof data.item_id === 'string' && data.item_id ? data.item_id : null;
    if (!itemId) return null;
    var entry = findItem(view, itemId);
    if (event.method === 'item/agentMessage/delta') {
      if (typeof data.delta !== 'string') return null;
      if (!entry) {
        entry = { kind: 'assistant', itemId: itemId, turnId: turnId, text: '', pending: false };
        view.entries.push(entry);
      }
      entry.text += data.delta;
      return null;
    }
    if (data.type === 'agentMessage') {
      if (!entry) {
        entry = { kind: 'assistant', itemId: itemId, turnId: turnId, text: '', pending: false };
        view.entries.push(entry);
      }
      if (typeof data.text === 'string' && (event.method === 'item/completed' || !entry.text)) entry.text = data.text;
      entry.completed = event.method === 'item/completed';
      return null;
    }
    if (data.type === 'userMessage') {
      if (entry) return null;
      var said = text(data.text).trim();
      // The person's own message is already shown from the send; the engine's copy only confirms it.
      var local = view.entries.find(function (candidate) {
        return candidate.kind === 'user' && candidate.pending && candidate.text.trim() === said;
      });
      if (local) {
        local.itemId = itemId;
        local.turnId = turnId;
        local.pending = false;
        return null;
      }
      view.entries.push({ kind: 'user', itemId: itemId, turnId: turnId, text: text(data.text), pending: false });
    }
    return null;
  }

  // Whether the chat has a turn under way: a turn the view saw start and not end, a running operation, or the
  // chat's own working state.
  function turnInProgress(view) {
    if (!view) return false;
    if (view.running || view.state === 'working' || view.state === 'running') return true;
    return Object.keys(view.turns).some(function (id) {
      var status = view.turns[id];
      return status === 'inProgress' || status === 'interrupting';
    });
  }

  // The rows to draw: the messages, and after the last message of every ended turn its mark.
  function timelineRows(view) {
    var rows = [];
    var lastOfTurn = {};
    view.entries.forEach(function (entry, index) { if (entry.turnId) lastOfTurn[entry.turnId] = index; });
    view.entries.forEach(function (entry, index) {
      rows.push(entry);
      var status = entry.turnId ? view.turns[entry.turnId] : null;
      if (entry.turnId && lastOfTurn[entry.turnId] === index && TERMINAL[status]) {
        rows.push({ kind: 'turn-mark', turnId: entry.turnId, status: status, text: TURN_MARKS[status] });
      }
    });
    return rows;
  }

  // The engine status line and what the person can do about it, from the engine readiness summary.
  function engineSummary(codex) {
    var summary = codex && typeof codex === 'object' ? codex : {};
    var state = text(summary.state) || 'unavailable';
    var name = ENGINE_NAMES[summary.engine] || 'Codex';
    var blocker = summary.execution_blocker && typeof summary.execution_blocker === 'object'
      ? text(summary.execution_blocker.message) : '';
    var notice = text(summary.notice) || (state === 'connected' && summary.execution_ready !== true ? blocker : '');
    return {
      state: state,
      label: name + ' · ' + (ENGINE_STATES[state] || ENGINE_STATES.unavailable),
      notice: notice,
      canSignIn: state === 'disconnected' || state === 'unavailable',
      authorizing: state === 'authorizing',
      pendingLoginId: typeof summary.pending_login_id === 'string' ? summary.pending_login_id : null,
    };
  }

  var api = {
    groupChats: groupChats,
    firstChatId: firstChatId,
    viewFromPage: viewFromPage,
    applyHarnessEvent: applyHarnessEvent,
    turnInProgress: turnInProgress,
    timelineRows: timelineRows,
    engineSummary: engineSummary,
  };
  if (typeof module === 'object' && module.exports) module.exports = api;
  if (root) root.ZolkViewModel = Object.freeze(api);
})(typeof window !== 'undefined' ? window : null);
