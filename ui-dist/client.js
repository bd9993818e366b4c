// The interface's client of the local API, and the page's start. The first call is GET /api/bootstrap, whose answer
// sets the session cookie and hands out the CSRF token that every write repeats in `x-zolk-csrf`. A read refused
// with `session_expired` (the core was restarted) asks for the bootstrap again and is repeated once; a write is
// never repeated on its own: its refusal is shown and the person decides. Every refusal is shown with the message
// that the core's error carries. A chat's engine activity arrives as server-sent events; the client keeps the id
// through which its view holds every event, so that nothing is applied twice and a reopened stream resumes there.
(function (root) {
  'use strict';

  var GENERIC_MESSAGE = 'No se pudo aplicar esta acción. El trabajo guardado se conserva.';
  var UNCONFIRMED_MESSAGE = 'Zolk no confirmó la acción.';
  var TIMELINE_TURNS = 30;

  // ---- errors ----

  function coreError(code, message, status) {
    var error = new Error(message);
    error.name = 'CoreError';
    error.code = code;
    error.status = status;
    return error;
  }

  // The core's one error form is {"code", "error"}; anything else (a plain-text answer of the server, an empty
  // body) is a refusal that the core did not explain.
  function errorFromAnswer(status, bodyText) {
    var body = null;
    try { body = JSON.parse(bodyText); } catch (e) { body = null; }
    if (body && typeof body === 'object' && typeof body.error === 'string' && body.error) {
      return coreError(typeof body.code === 'string' ? body.code : 'unknown', body.error, status);
    }
    return coreError('unconfirmed', UNCONFIRMED_MESSAGE, status);
  }

  // What the person reads for any failure: the core's own message, else the unconfirmed-action sentence.
  function errorMessage(error) {
    if (error && error.name === 'CoreError' && typeof error.message === 'string' && error.message) {
      return error.message;
    }
    return UNCONFIRMED_MESSAGE;
  }

  // ---- the API ----

  // `options.fetch` makes the requests; `options.onBootstrap` receives every fresh bootstrap answer.
  function createApi(options) {
    var fetchImpl = options.fetch;
    var onBootstrap = options.onBootstrap || function () {};
    var csrf = '';
    var renewing = null;

    async function request(method, path, body) {
      var init = { method: method, credentials: 'same-origin', cache: 'no-store', headers: {} };
      if (method !== 'GET') {
        init.headers['Content-Type'] = 'application/json';
        init.headers['x-zolk-csrf'] = csrf;
        init.body = JSON.stringify(body === undefined ? {} : body);
      }
      var answer;
      try {
        answer = await fetchImpl(path, init);
      } catch (e) {
        throw coreError('unreachable', UNCONFIRMED_MESSAGE, 0);
      }
      var text = '';
      try { text = await answer.text(); } catch (e) { text = ''; }
      if (!answer.ok) throw errorFromAnswer(answer.status, text);
      try {
        return text ? JSON.parse(text) : {};
      } catch (e) {
        throw coreError('unconfirmed', UNCONFIRMED_MESSAGE, answer.status);
      }
    }

    async function bootstrap() {
      var state = await request('GET', '/api/bootstrap');
      csrf = typeof state.csrf === 'string' ? state.csrf : '';
      onBootstrap(state);
      return state;
    }

    // One bootstrap at a time, however many calls found the session gone.
    function renew() {
      if (!renewing) {
        renewing = bootstrap().finally(function () { renewing = null; });
      }
      return renewing;
    }

    async function get(path) {
      try {
        return await request('GET', path);
      } catch (error) {
        if (error.code !== 'session_expired') throw error;
        await renew();
        return request('GET', path);
      }
    }

    async function post(path, body) {
      try {
        return await request('POST', path, body);
      } catch (error) {
        if (error.code === 'session_expired' || error.code === 'csrf_denied') {
          try { await renew(); } catch (e) { /* the write's own refusal is what the person sees */ }
        }
        throw error;
      }
    }

    return { bootstrap: bootstrap, renew: renew, get: get, post: post };
  }

  function chatPath(chatId, rest) { return '/api/v2/chats/' + encodeURIComponent(chatId) + (rest || ''); }

  // ---- event stream bookkeeping ----

  function eventId(value) {
    if (typeof value === 'number') return Number.isSafeInteger(value) && value >= 0 ? value : null;
    if (typeof value !== 'string' || !/^\+?\d+$/.test(value)) return null;
    var number = Number(value);
    return Number.isSafeInteger(number) ? number : null;
  }

  // The id through which the chat's view holds every harness event: set by each timeline read (the page holds
  // everything up to its `timeline_cursor`, also after a restart of the core began the ids anew), raised by every
  // event applied. An event at or below it is already in the view.
  function createEventCursor() {
    var through = 0;
    return {
      get value() { return through; },
      fromTimeline: function (cursor) {
        var id = eventId(cursor);
        through = id === null ? 0 : id;
      },
      accept: function (id) {
        var number = eventId(id);
        if (number === null || number <= through) return false;
        through = number;
        return true;
      },
      streamPath: function (chatId) { return chatPath(chatId, '/events') + '?cursor=' + through; },
    };
  }

  // The operation id of a message: chosen once per message and reused while the same text is sent again after a
  // failure, so that the core recognises a repeat; a new text, or a message the core took, starts a new one.
  function createOperationDraft(newId) {
    var pending = null;
    return {
      idFor: function (text) {
        if (!pending || pending.text !== text) pending = { text: text, id: newId() };
        return pending.id;
      },
      settle: function () { pending = null; },
    };
  }

  function newOperationId() {
    if (root && root.crypto && typeof root.crypto.randomUUID === 'function') return root.crypto.randomUUID();
    var bytes = new Uint8Array(16);
    root.crypto.getRandomValues(bytes);
    bytes[6] = (bytes[6] & 0x0f) | 0x40;
    bytes[8] = (bytes[8] & 0x3f) | 0x80;
    var hex = Array.from(bytes, function (b) { return (b + 256).toString(16).slice(1); }).join('');
    return hex.slice(0, 8) + '-' + hex.slice(8, 12) + '-' + hex.slice(12, 16) + '-' + hex.slice(16, 20) + '-' +
      hex.slice(20);
  }

  // ---- the page ----

  function startPage(win, doc) {
    var model = win.ZolkViewModel;
    var state = {
      boot: null,          // the last bootstrap state
      chatId: null,
      view: null,
      reading: null,       // the chat whose timeline is being read
      rereadWanted: false,
      queued: [],          // events that arrived while the chat was being read
      stream: null,
      streamRetry: 1000,
      sending: false,
      stopping: false,
      login: null,         // the started sign-in
      engineBusy: false,
      poll: 0,            // the timer that reads the engine's state again
      pollPeriod: 0,
    };
    var cursor = createEventCursor();
    var draft = createOperationDraft(newOperationId);
    var api = createApi({
      fetch: win.fetch.bind(win),
      onBootstrap: function (boot) { state.boot = boot; renderSidebar(); renderEngine(); },
    });
    var byId = function (id) { return doc.getElementById(id); };
    var input = byId('composer-input');
    var frame = 0;

    // ---- drawing ----

    function showError(error) {
      var banner = byId('error-banner');
      byId('error-text').textContent = errorMessage(error);
      banner.setAttribute('data-code', error && error.code ? error.code : 'unconfirmed');
      banner.hidden = false;
    }
    function hideError() { byId('error-banner').hidden = true; }

    function renderSidebar() {
      win.ZolkSidebar.render(byId('chat-list'), state.boot, state.chatId, openChat);
    }
    function renderEngine() {
      var summary = win.ZolkEngineStatus.render(state.boot && state.boot.codex, state.login, state.engineBusy);
      if (summary.state === 'connected' && state.login) {
        state.login = null;
        win.ZolkEngineStatus.render(state.boot.codex, null, state.engineBusy);
      }
      // While a sign-in is pending the state is read often; while the engine is not connected (it may still be
      // starting) now and then; a connected engine is not polled.
      var period = state.login || summary.authorizing ? 3000 : summary.state === 'connected' ? 0 : 15000;
      if (period !== state.pollPeriod) {
        if (state.poll) win.clearInterval(state.poll);
        state.poll = period ? win.setInterval(refreshState, period) : 0;
        state.pollPeriod = period;
      }
    }
    function renderComposer() {
      var busy = model.turnInProgress(state.view);
      byId('send').disabled = !state.chatId || state.sending;
      byId('stop').disabled = !state.chatId || state.stopping || !(busy || state.sending);
      input.disabled = !state.chatId;
      byId('composer').setAttribute('data-busy', busy || state.sending ? 'true' : 'false');
    }
    function renderChat() {
      frame = 0;
      var title = byId('chat-title');
      title.textContent = state.view ? state.view.name : '';
      var timeline = byId('timeline');
      if (state.view) timeline.setAttribute('data-chat-id', state.view.chatId || state.chatId);
      else timeline.removeAttribute('data-chat-id');
      win.ZolkTimeline.render(timeline, state.view, !!state.chatId);
      renderComposer();
    }
    function scheduleRender() {
      if (!frame) frame = win.requestAnimationFrame(renderChat);
    }

    // ---- reads ----

    async function refreshState() {
      try {
        var fresh = await api.get('/api/v2/state');
        state.boot = Object.assign({}, state.boot, fresh);
        renderSidebar();
        renderEngine();
      } catch (error) {
        showError(error);
      }
    }

    // Reads the chat's newest turns; a read asked for while one of the same chat runs is made once after it.
    async function readChat() {
      var chatId = state.chatId;
      if (!chatId) return;
      if (state.reading === chatId) { state.rereadWanted = true; return; }
      state.reading = chatId;
      state.rereadWanted = false;
      try {
        var page = await api.get(chatPath(chatId, '?turns=' + TIMELINE_TURNS));
        if (state.chatId !== chatId) return;
        state.view = model.viewFromPage(page);
        cursor.fromTimeline(page.timeline_cursor);
        var queued = state.queued;
        state.queued = [];
        queued.forEach(function (frameEvent) { applyEvent(frameEvent.event, frameEvent.id); });
        renderChat();
      } catch (error) {
        if (state.chatId === chatId) showError(error);
      } finally {
        if (state.reading === chatId) {
          state.reading = null;
          if (state.rereadWanted && state.chatId === chatId) readChat();
        }
      }
    }

    // ---- the chat's event stream ----

    function closeStream() {
      if (state.stream) state.stream.close();
      state.stream = null;
      doc.body.setAttribute('data-stream', 'closed');
    }

    // Keeps an event until the chat's read has set the cursor; a read that never comes is asked for anew.
    function holdEvent(event, id) {
      if (state.queued.length >= 5000) { state.queued = []; readChat(); }
      state.queued.push({ event: event, id: id });
    }

    function applyEvent(event, id) {
      if (!cursor.accept(id)) return;
      var next = model.applyHarnessEvent(state.view, event);
      if (event.method === 'zolk/sendFailed') showError(coreError(event.data && event.data.code, GENERIC_MESSAGE, 0));
      if (next === 'reread') readChat();
      scheduleRender();
    }

    function openStream() {
      closeStream();
      var chatId = state.chatId;
      if (!chatId) return;
      var source = new win.EventSource(cursor.streamPath(chatId));
      state.stream = source;
      source.addEventListener('ready', function () {
        state.streamRetry = 1000;
        doc.body.setAttribute('data-stream', 'open');
      });
      source.addEventListener('harness', function (message) {
        var event;
        try { event = JSON.parse(message.data); } catch (e) { readChat(); return; }
        var id = eventId(message.lastEventId);
        if (id === null && event) id = eventId(event.id);
        if (!state.view) {
          holdEvent(event, id);
        } else {
          applyEvent(event, id);
          // A read under way answers a page that may not hold this event yet: it is applied again over that page.
          if (state.reading) holdEvent(event, id);
        }
      });
      // Events were lost and will not be sent again: the chat is read anew.
      source.addEventListener('reconcile', function () { readChat(); });
      source.addEventListener('error', function () {
        // While the browser reconnects by itself (sending the last event id) there is nothing to do. A stream
        // that the server refused (the session ended with a restart of the core) is opened again, after a
        // fresh bootstrap and a read of the chat, from where the view stands.
        if (source.readyState !== 2 || state.stream !== source) return;
        doc.body.setAttribute('data-stream', 'closed');
        var delay = state.streamRetry;
        state.streamRetry = Math.min(state.streamRetry * 2, 15000);
        win.setTimeout(async function () {
          if (state.stream !== source || state.chatId !== chatId) return;
          try { await api.renew(); } catch (e) { /* the read below shows what is wrong */ }
          await readChat();
          if (state.stream === source && state.chatId === chatId) openStream();
        }, delay);
      });
    }

    async function openChat(chatId) {
      if (!chatId) return;
      closeStream();
      state.chatId = chatId;
      state.view = null;
      state.queued = [];
      state.rereadWanted = false;
      cursor.fromTimeline(0);
      renderSidebar();
      renderChat();
      await readChat();
      if (state.chatId === chatId) openStream();
    }

    // ---- actions ----

    async function newChat() {
      hideError();
      try {
        var chat = await api.post('/api/v2/chats', { opened_by: 'person' });
        await refreshState();
        if (chat && typeof chat.id === 'string') await openChat(chat.id);
        input.focus();
      } catch (error) {
        showError(error);
      }
    }

    async function send() {
      var chatId = state.chatId;
      var text = input.value;
      if (!chatId || state.sending || !text.trim()) return;
      hideError();
      state.sending = true;
      // The message shows at once; the chat's next read replaces it with what the core recorded.
      var shown = { kind: 'user', itemId: null, turnId: null, text: text, pending: true };
      if (state.view) state.view.entries.push(shown);
      renderChat();
      try {
        await api.post(chatPath(chatId, '/send'), { text: text, operation_id: draft.idFor(text) });
        draft.settle();
        if (input.value === text) input.value = '';
      } catch (error) {
        if (state.view) state.view.entries = state.view.entries.filter(function (entry) { return entry !== shown; });
        renderChat();
        showError(error);
      } finally {
        state.sending = false;
        renderComposer();
      }
      if (state.chatId === chatId) await readChat();
      refreshState();
    }

    async function stop() {
      var chatId = state.chatId;
      if (!chatId || state.stopping) return;
      hideError();
      state.stopping = true;
      renderComposer();
      try {
        await api.post(chatPath(chatId, '/interrupt'), {});
      } catch (error) {
        showError(error);
      } finally {
        state.stopping = false;
      }
      if (state.chatId === chatId) await readChat();
      renderComposer();
    }

    async function signIn() {
      hideError();
      state.engineBusy = true;
      renderEngine();
      try {
        var answer = await api.post('/api/v2/login', { consent: true });
        state.login = {
          loginId: typeof answer.loginId === 'string' ? answer.loginId : null,
          verificationUrl: typeof answer.verificationUrl === 'string' ? answer.verificationUrl : '',
          userCode: typeof answer.userCode === 'string' ? answer.userCode : '',
        };
        renderEngine();
        // The core opens the engine vendor's page in the person's own browser.
        if (state.login.loginId) {
          await api.post('/api/v2/window', { action: 'open_login', login_id: state.login.loginId });
        }
      } catch (error) {
        showError(error);
      } finally {
        state.engineBusy = false;
        renderEngine();
      }
      refreshState();
    }

    async function cancelSignIn() {
      if (!state.login || !state.login.loginId) { state.login = null; renderEngine(); return; }
      hideError();
      state.engineBusy = true;
      renderEngine();
      try {
        await api.post('/api/v2/login/cancel', { login_id: state.login.loginId });
        state.login = null;
      } catch (error) {
        showError(error);
      } finally {
        state.engineBusy = false;
        renderEngine();
      }
      refreshState();
    }

    // ---- start ----

    byId('new-chat').addEventListener('click', newChat);
    byId('composer').addEventListener('submit', function (event) { event.preventDefault(); send(); });
    input.addEventListener('keydown', function (event) {
      if (event.key === 'Enter' && !event.shiftKey && !event.isComposing) {
        event.preventDefault();
        send();
      }
    });
    byId('stop').addEventListener('click', stop);
    byId('engine-sign-in').addEventListener('click', signIn);
    byId('engine-login-cancel').addEventListener('click', cancelSignIn);
    byId('error-close').addEventListener('click', hideError);
    renderChat();

    (async function boot() {
      try {
        await api.bootstrap();
      } catch (error) {
        showError(error);
        win.setTimeout(boot, 3000);
        return;
      }
      doc.body.setAttribute('data-ready', 'true');
      await openChat(model.firstChatId(state.boot));
    })();
  }

  var exported = {
    errorFromAnswer: errorFromAnswer,
    errorMessage: errorMessage,
    createApi: createApi,
    createEventCursor: createEventCursor,
    createOperationDraft: createOperationDraft,
    GENERIC_MESSAGE: GENERIC_MESSAGE,
    UNCONFIRMED_MESSAGE: UNCONFIRMED_MESSAGE,
  };
  if (typeof module === 'object' && module.exports) module.exports = exported;
  if (root && root.document) {
    root.ZolkClient = Object.freeze(exported);
    startPage(root, root.document);
  }
})(typeof window !== 'undefined' ? window : null);
