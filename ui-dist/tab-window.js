// The bar of a tab in its own window: the tab's address with back, forward and reload, what the agent is doing in
// the tab with "Tomar el control" and "Detener", and "Volver a Zolk", which puts the tab back into the main window.
// It talks to the core like the rest of the interface, over the local API and as the person; the desktop pushes
// the events that concern its tab into the page.
(function (win, doc) {
  'use strict';

  var AGENT_HOLD_MS = 15000;
  var REFRESH_MS = 4000;
  var ID_PATTERN = /^[A-Za-z0-9-]{1,100}$/;
  var VERBS = {
    click: 'haciendo clic', type: 'escribiendo', key: 'pulsando teclas', scroll: 'desplazándose',
    read: 'leyendo la página', script: 'trabajando en la página',
  };
  var OTHER_VERB = 'usando esta pestaña';

  var query = new URL(win.location.href).searchParams;
  var tabId = query.get('tab') || '';
  var chatId = query.get('chat') || '';
  var state = { csrf: '', tab: null, agent: null, typing: false, busy: false };
  var agentTimer = 0;
  var byId = function (id) { return doc.getElementById(id); };

  function newId() {
    if (win.crypto && typeof win.crypto.randomUUID === 'function') return win.crypto.randomUUID();
    var bytes = win.crypto.getRandomValues(new Uint8Array(16));
    bytes[6] = (bytes[6] & 0x0f) | 0x40;
    bytes[8] = (bytes[8] & 0x3f) | 0x80;
    var hex = Array.from(bytes, function (b) { return (b + 256).toString(16).slice(1); }).join('');
    return [hex.slice(0, 8), hex.slice(8, 12), hex.slice(12, 16), hex.slice(16, 20), hex.slice(20)].join('-');
  }

  async function api(path, body) {
    var init = { cache: 'no-store', credentials: 'same-origin' };
    if (body !== undefined) {
      init.method = 'POST';
      init.headers = { 'Content-Type': 'application/json', 'X-Zolk-CSRF': state.csrf };
      init.body = JSON.stringify(body);
    }
    var answer = await win.fetch(path, init);
    var value = {};
    try { value = await answer.json(); } catch (e) { value = {}; }
    if (!answer.ok) {
      var error = new Error((value && (value.error || value.message)) || 'Zolk no confirmó la acción.');
      error.code = value && value.code;
      throw error;
    }
    return value;
  }

  function chatPath(rest) { return '/api/v2/chats/' + encodeURIComponent(chatId) + rest; }

  function perform(action, args) {
    return api(chatPath('/browser'), {
      action: action, tab_id: tabId, operation_id: newId(), arguments: args || {}, user_confirmed: true,
    });
  }

  async function refresh() {
    var browser = await api('/api/v2/browser');
    var tabs = Array.isArray(browser && browser.tabs) ? browser.tabs : [];
    state.tab = tabs.find(function (tab) { return tab && tab.id === tabId && tab.owner_chat_id === chatId; }) || null;
    render();
  }

  async function stopTurn() {
    var chat = await api(chatPath(''));
    var actions = Array.isArray(chat && chat.actions) ? chat.actions : [];
    var running = actions.find(function (action) { return action && action.status === 'running' && action.turn_id; });
    if (running) await api(chatPath('/interrupt'), { operation_id: running.id, turn_id: running.turn_id });
  }

  // What the address field's text opens: an address as written, a bare host name over https; other text nothing.
  function navigationTarget(text) {
    var value = String(text || '').trim();
    if (!value || /\s/.test(value)) return null;
    var candidate = /^[a-z][a-z0-9+.-]*:/i.test(value) ? value : (/^[^/]+\.[^/]+/.test(value) ? 'https://' + value : '');
    try {
      var address = new URL(candidate);
      return address.protocol === 'https:' || address.protocol === 'http:' ? address.href : null;
    } catch (e) { return null; }
  }

  function agentWorking() {
    var agent = state.agent;
    return !!agent && Date.now() - agent.at < AGENT_HOLD_MS && agent.status !== 'completed' && agent.status !== 'failed';
  }

  function button(action, label, primary) {
    var element = doc.createElement('button');
    element.type = 'button';
    element.setAttribute('data-tw', action);
    if (primary) element.className = 'tw-primary';
    element.textContent = label;
    return element;
  }

  function siteLetter(tab) {
    try {
      var host = new URL(tab.url).hostname.replace(/^www\./, '');
      return host ? host.charAt(0).toUpperCase() : '·';
    } catch (e) { return '·'; }
  }

  function render() {
    var bar = byId('tab-bar');
    var tab = state.tab;
    if (!tab) { bar.setAttribute('data-gone', 'true'); return; }
    bar.removeAttribute('data-gone');

    var site = byId('tw-site');
    var program = tab.program && typeof tab.program.id === 'string';
    var title = typeof tab.title === 'string' ? tab.title : '';
    byId('tw-address').hidden = program;
    byId('tw-title').hidden = !program;
    var letter;
    if (program) {
      var name = title.replace(/^Programa · /, '') || 'Programa';
      byId('tw-title').textContent = name;
      letter = name.charAt(0).toUpperCase();
    } else {
      letter = siteLetter(tab);
    }
    var favicon = typeof tab.favicon === 'string' && tab.favicon.indexOf('data:image/') === 0 ? tab.favicon : '';
    if (favicon) {
      if (site.getAttribute('data-favicon') !== favicon) {
        var image = doc.createElement('img');
        image.alt = '';
        image.src = favicon;
        site.replaceChildren(image);
        site.setAttribute('data-favicon', favicon);
      }
    } else {
      site.removeAttribute('data-favicon');
      site.textContent = letter;
    }
    doc.title = title || 'Zolk';
    doc.querySelector('[data-tw="back"]').disabled = tab.can_go_back !== true;
    doc.querySelector('[data-tw="forward"]').disabled = tab.can_go_forward !== true;
    if (!state.typing) byId('tw-url').value = typeof tab.url === 'string' ? tab.url : '';

    var box = byId('tw-agent');
    var content = [];
    if (tab.held) {
      content = ['Tienes el control.', button('release', 'Devolver a Zolk', true)];
    } else if (agentWorking() || tab.reserved_by) {
      var agent = state.agent || {};
      var verb = VERBS[agent.input] || VERBS[agent.action] || OTHER_VERB;
      content = ['Zolk está ' + verb, button('takeover', 'Tomar el control'), button('stop', 'Detener')];
    }
    var signature = JSON.stringify([!!tab.held, content.map(function (part) {
      return typeof part === 'string' ? part : part.getAttribute('data-tw');
    })]);
    box.classList.toggle('is-held', !!tab.held);
    box.hidden = content.length === 0;
    if (box.getAttribute('data-shown') !== signature) {
      box.setAttribute('data-shown', signature);
      var dot = doc.createElement('span');
      dot.className = 'tw-dot';
      box.replaceChildren(dot);
      content.forEach(function (part) {
        if (typeof part === 'string') {
          var text = doc.createElement('span');
          text.textContent = part;
          box.appendChild(text);
        } else {
          box.appendChild(part);
        }
      });
    }
  }

  async function act(action) {
    if (state.busy) return;
    state.busy = true;
    var attached = false;
    try {
      if (action === 'attach') {
        await perform('attach');
        attached = true;
      } else if (action === 'stop') {
        state.agent = null;
        await stopTurn();
      } else {
        await perform(action);
      }
    } catch (error) {
      win.console.warn('tab-window', error.code, error.message);
    } finally {
      state.busy = false;
    }
    if (!attached) refresh().catch(function () {});
  }

  if (!ID_PATTERN.test(tabId) || !ID_PATTERN.test(chatId)) return;

  doc.addEventListener('click', function (event) {
    var target = event.target.closest('[data-tw]');
    if (target && !target.disabled) act(target.getAttribute('data-tw'));
  });
  var field = byId('tw-url');
  field.addEventListener('focus', function () { state.typing = true; field.select(); });
  field.addEventListener('blur', function () { state.typing = false; render(); });
  field.addEventListener('keydown', function (event) { if (event.key === 'Escape') field.blur(); });
  byId('tw-address').addEventListener('submit', async function (event) {
    event.preventDefault();
    var url = navigationTarget(field.value);
    if (!url) return;
    field.blur();
    try {
      await perform('navigate', { url: url });
      await refresh();
    } catch (error) {
      win.console.warn('tab-window', error.code, error.message);
    }
  });
  win.addEventListener('zolk-browser-native-state', function (event) {
    var detail = event.detail || {};
    if (!detail.tab_id || detail.tab_id === tabId) refresh().catch(function () {});
  });
  win.addEventListener('zolk-tab-agent', function (event) {
    var detail = event.detail || {};
    if (detail.tab_id !== tabId) return;
    state.agent = { status: String(detail.status || ''), action: String(detail.action || ''),
      input: String(detail.input || ''), at: Date.now() };
    render();
    win.clearTimeout(agentTimer);
    agentTimer = win.setTimeout(render, AGENT_HOLD_MS + 50);
  });
  win.setInterval(function () {
    if (doc.visibilityState === 'visible') refresh().catch(function () {});
  }, REFRESH_MS);

  win.ZolkTabWindow = Object.freeze({
    render: render,
    get state() { return { tab: state.tab, agent: state.agent }; },
    agentWorking: agentWorking,
  });

  (async function start() {
    try {
      var boot = await api('/api/bootstrap');
      state.csrf = typeof boot.csrf === 'string' ? boot.csrf : '';
      await refresh();
    } catch (e) { /* the refresh timer tries again */ }
  })();
})(window, document);
