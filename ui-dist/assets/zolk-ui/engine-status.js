// Draws the engine's status (name and readiness, and why it cannot work yet) with the sign-in: the button that
// starts it, and while it is pending the code to type on the engine vendor's page, whose address is shown as text.
(function (root) {
  'use strict';

  var model = root.ZolkViewModel;

  function byId(id) { return document.getElementById(id); }

  // `login` is the started sign-in ({loginId, verificationUrl, userCode}) or null; `busy` while a request runs.
  function render(codex, login, busy) {
    var summary = model.engineSummary(codex);
    var section = byId('engine-status');
    section.setAttribute('data-state', summary.state);
    byId('engine-label').textContent = summary.label;
    var notice = byId('engine-notice');
    notice.textContent = summary.notice;
    notice.hidden = !summary.notice;

    var showLogin = !!login && summary.state !== 'connected';
    byId('engine-login').hidden = !showLogin;
    byId('engine-login-code').textContent = showLogin ? (login.userCode || '') : '';
    byId('engine-login-url').textContent = showLogin ? (login.verificationUrl || '') : '';
    var signIn = byId('engine-sign-in');
    signIn.hidden = showLogin || !(summary.canSignIn || summary.authorizing);
    signIn.disabled = !!busy;
    byId('engine-login-cancel').disabled = !!busy;
    return summary;
  }

  root.ZolkEngineStatus = Object.freeze({ render: render });
})(window);
