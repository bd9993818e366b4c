// The interface's view of the core's answers: the chat list, the timeline of a chat page and the live fold of its
// harness events (as the chat event stream delivers them), and the engine status line.
const assert = require('node:assert/strict');
const { describe, test } = require('node:test');
const path = require('node:path');

const model = require(path.join(__dirname, '../../ui-dist/view-model.js'));

const event = (id, method, turnId, data) => ({ id, method, thread_id: 't1', turn_id: turnId, data });

describe('the chat list', () => {
  test('chats are grouped by their sections in section order, the rest after them', () => {
    const groups = model.groupChats({
      sessions: [{ id: 's1', name: 'Trabajo' }, { id: 's2', name: 'Casa' }],
      chats: [
        { id: 'a', name: 'A', session_id: 's2' },
        { id: 'b', name: 'B', session_id: null },
        { id: 'c', name: 'C', session_id: 's1' },
        { id: 'd', name: 'D', session_id: 'gone' },
      ],
    });
    assert.deepEqual(groups.map((group) => [group.id, group.chats.map((chat) => chat.id)]),
      [['s1', ['c']], ['s2', ['a']], [null, ['b', 'd']]]);
  });

  test('the principal chat opens first when the list holds it', () => {
    const chats = [{ id: 'a' }, { id: 'p' }];
    assert.equal(model.firstChatId({ chats, principal_chat_id: 'p' }), 'p');
    assert.equal(model.firstChatId({ chats, principal_chat_id: 'missing' }), 'a');
    assert.equal(model.firstChatId({ chats: [] }), null);
  });
});

describe('the timeline', () => {
  test('a streamed answer grows with its deltas and its turn ends with a completed mark', () => {
    const view = model.viewFromPage({ id: 'c1', messages: [
      { id: 'op-1', role: 'user', body: 'Hola', item_id: null, turn_id: null, source: 'pending_local' },
    ], native_turns: [] });
    const stream = [
      event(1, 'turn/started', 'u1', { status: 'inProgress' }),
      event(2, 'item/started', 'u1', { item_id: 'i-user', type: 'userMessage', text: 'Hola' }),
      event(3, 'item/started', 'u1', { item_id: 'i1', type: 'agentMessage', text: '' }),
      event(4, 'item/agentMessage/delta', 'u1', { item_id: 'i1', delta: 'Hola' }),
      event(5, 'item/agentMessage/delta', 'u1', { item_id: 'i1', delta: ', soy' }),
    ];
    stream.forEach((e) => assert.equal(model.applyHarnessEvent(view, e), null));
    assert.equal(model.turnInProgress(view), true);
    assert.deepEqual(model.timelineRows(view).map((row) => [row.kind, row.text]),
      [['user', 'Hola'], ['assistant', 'Hola, soy']], 'the person\'s message is shown once');

    model.applyHarnessEvent(view, event(6, 'item/completed', 'u1', { item_id: 'i1', type: 'agentMessage', text: 'Hola, soy yo.' }));
    assert.equal(model.applyHarnessEvent(view, event(7, 'turn/completed', 'u1', { status: 'completed' })), 'reread');
    assert.equal(model.turnInProgress(view), false);
    assert.deepEqual(model.timelineRows(view).map((row) => [row.kind, row.text]),
      [['user', 'Hola'], ['assistant', 'Hola, soy yo.'], ['turn-mark', 'Turno terminado']]);
  });

  test('a delta for an answer the page already holds in part continues it', () => {
    const view = model.viewFromPage({ messages: [
      { role: 'assistant', body: 'Hola', item_id: 'i1', turn_id: 'u1' },
    ], native_turns: [{ id: 'u1', status: 'inProgress' }] });
    model.applyHarnessEvent(view, event(9, 'item/agentMessage/delta', 'u1', { item_id: 'i1', delta: ' de nuevo' }));
    assert.equal(model.timelineRows(view)[0].text, 'Hola de nuevo');
  });

  test('items of a turn that already ended change nothing', () => {
    const view = model.viewFromPage({ messages: [
      { role: 'assistant', body: 'Listo.', item_id: 'i1', turn_id: 'u1' },
    ], native_turns: [{ id: 'u1', status: 'interrupted' }] });
    model.applyHarnessEvent(view, event(3, 'item/agentMessage/delta', 'u1', { item_id: 'i1', delta: ' más' }));
    model.applyHarnessEvent(view, event(4, 'turn/started', 'u1', { status: 'inProgress' }));
    assert.deepEqual(model.timelineRows(view).map((row) => [row.kind, row.text]),
      [['assistant', 'Listo.'], ['turn-mark', 'Turno detenido']]);
  });

  test('a failed send asks for the chat to be read again', () => {
    const view = model.viewFromPage({ messages: [] });
    assert.equal(model.applyHarnessEvent(view, { id: 3, method: 'zolk/sendFailed', data: { code: 'x' } }), 'reread');
  });
});

describe('the engine status', () => {
  test('the status line names the engine and its state; a connected engine that cannot run says why', () => {
    assert.equal(model.engineSummary({ state: 'connected', engine: 'codex', execution_ready: true }).label, 'Codex · Conectado');
    const blocked = model.engineSummary({ state: 'connected', engine: 'claude', execution_ready: false,
      execution_blocker: { message: 'Falta confirmar la política.' } });
    assert.equal(blocked.label, 'Claude Code · Conectado');
    assert.equal(blocked.notice, 'Falta confirmar la política.');
    assert.equal(blocked.canSignIn, false);
  });

  test('a signed-out or unavailable engine offers the sign-in and shows the core\'s notice', () => {
    const out = model.engineSummary({ state: 'disconnected' });
    assert.equal(out.canSignIn, true);
    const failed = model.engineSummary({ state: 'unavailable', notice: 'No se pudo comprobar el motor.', code: 'uncertain' });
    assert.equal(failed.notice, 'No se pudo comprobar el motor.');
    assert.equal(model.engineSummary(undefined).state, 'unavailable');
  });
});
