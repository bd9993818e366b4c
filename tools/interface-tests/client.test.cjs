// The pure parts of the interface's client: the error form, the session and CSRF handling of the API client, the
// resume bookkeeping of the chat event stream and the operation id of a message.
const assert = require('node:assert/strict');
const { describe, test } = require('node:test');
const path = require('node:path');

const client = require(path.join(__dirname, '../../ui-dist/client.js'));

// A fetch that answers from a list of prepared answers and records every request.
function fakeFetch(answers) {
  const calls = [];
  const fetch = async (url, init) => {
    calls.push({ url, init });
    const next = answers.shift();
    if (!next) throw new Error(`unexpected request ${init.method} ${url}`);
    if (next === 'network') throw new TypeError('Failed to fetch');
    const body = typeof next.body === 'string' ? next.body : JSON.stringify(next.body);
    return { ok: next.status >= 200 && next.status < 300, status: next.status, text: async () => body };
  };
  return { fetch, calls };
}

const bootstrapAnswer = (csrf) => ({ status: 200, body: { csrf, chats: [], sessions: [] } });
const expired = { status: 403, body: { code: 'session_expired', error: 'Recupera la sesión local; la acción no se repitió.' } };

describe('the error form', () => {
  test('a refusal in the core error form carries its code, message and status', () => {
    const error = client.errorFromAnswer(409, JSON.stringify({ code: 'auth_required', error: 'Conecta tu cuenta propia antes de enviar.' }));
    assert.equal(error.code, 'auth_required');
    assert.equal(error.status, 409);
    assert.equal(client.errorMessage(error), 'Conecta tu cuenta propia antes de enviar.');
  });

  test('answers outside the error form read as an action the core did not confirm', () => {
    for (const body of ['Method Not Allowed', '', '{"code":"x"}', '[]', 'null']) {
      const error = client.errorFromAnswer(405, body);
      assert.equal(client.errorMessage(error), client.UNCONFIRMED_MESSAGE, `body ${JSON.stringify(body)}`);
    }
    assert.equal(client.errorMessage(new TypeError('boom')), client.UNCONFIRMED_MESSAGE);
  });
});

describe('the API client', () => {
  test('a write carries the CSRF token of the bootstrap and a JSON body of that exact type', async () => {
    const { fetch, calls } = fakeFetch([bootstrapAnswer('token-1'), { status: 200, body: { ok: true } }]);
    const api = client.createApi({ fetch });
    await api.bootstrap();
    assert.deepEqual(await api.post('/api/v2/chats', { opened_by: 'person' }), { ok: true });
    const write = calls[1].init;
    assert.equal(write.method, 'POST');
    assert.equal(write.headers['Content-Type'], 'application/json');
    assert.equal(write.headers['x-zolk-csrf'], 'token-1');
    assert.deepEqual(JSON.parse(write.body), { opened_by: 'person' });
    assert.equal(calls[0].init.headers['x-zolk-csrf'], undefined, 'a read carries no token');
  });

  test('a read refused for an expired session renews the session and is repeated once', async () => {
    const seen = [];
    const { fetch, calls } = fakeFetch([expired, bootstrapAnswer('token-2'), { status: 200, body: { id: 'c1' } }]);
    const api = client.createApi({ fetch, onBootstrap: (state) => seen.push(state.csrf) });
    assert.deepEqual(await api.get('/api/v2/chats/c1'), { id: 'c1' });
    assert.deepEqual(calls.map((call) => call.url), ['/api/v2/chats/c1', '/api/bootstrap', '/api/v2/chats/c1']);
    assert.deepEqual(seen, ['token-2']);
  });

  test('a read refused again after the renewal is not repeated a second time', async () => {
    const { fetch, calls } = fakeFetch([expired, bootstrapAnswer('t'), expired]);
    const api = client.createApi({ fetch });
    await assert.rejects(api.get('/api/v2/state'), { code: 'session_expired' });
    assert.equal(calls.length, 3);
  });

  test('a write refused for an expired session renews the session but is never sent again', async () => {
    const { fetch, calls } = fakeFetch([bootstrapAnswer('old'), expired, bootstrapAnswer('new'), { status: 200, body: {} }]);
    const api = client.createApi({ fetch });
    await api.bootstrap();
    await assert.rejects(api.post('/api/v2/chats/c1/send', { text: 'hola' }),
      (error) => client.errorMessage(error) === 'Recupera la sesión local; la acción no se repitió.');
    assert.deepEqual(calls.map((call) => call.url), ['/api/bootstrap', '/api/v2/chats/c1/send', '/api/bootstrap']);
    await api.post('/api/v2/chats/c1/send', { text: 'hola' });
    assert.equal(calls[3].init.headers['x-zolk-csrf'], 'new', 'the next write carries the new token');
  });

  test('a core that cannot be reached is reported as an unconfirmed action', async () => {
    const { fetch } = fakeFetch(['network']);
    const api = client.createApi({ fetch });
    await assert.rejects(api.get('/api/v2/state'),
      (error) => client.errorMessage(error) === client.UNCONFIRMED_MESSAGE);
  });

  test('two reads that find the session gone at once share one bootstrap', async () => {
    const { fetch, calls } = fakeFetch([expired, expired, bootstrapAnswer('t'), { status: 200, body: 1 }, { status: 200, body: 2 }]);
    const api = client.createApi({ fetch });
    const answers = await Promise.all([api.get('/a'), api.get('/b')]);
    assert.deepEqual(answers.sort(), [1, 2]);
    assert.equal(calls.filter((call) => call.url === '/api/bootstrap').length, 1);
  });
});

describe('the event stream cursor', () => {
  test('events at or below the cursor are already in the view; newer ones raise it', () => {
    const cursor = client.createEventCursor();
    cursor.fromTimeline(600);
    assert.equal(cursor.accept(600), false);
    assert.equal(cursor.accept('599'), false);
    assert.equal(cursor.accept('601'), true);
    assert.equal(cursor.accept(601), false, 'the same event twice is applied once');
    assert.equal(cursor.accept(605), true);
    assert.equal(cursor.value, 605);
  });

  test('a timeline read sets the cursor, also below the old one after the core began its ids anew', () => {
    const cursor = client.createEventCursor();
    cursor.accept(900);
    cursor.fromTimeline(12);
    assert.equal(cursor.value, 12);
    assert.equal(cursor.accept(13), true);
    cursor.fromTimeline('not a number');
    assert.equal(cursor.value, 0);
  });

  test('ids that are no decimal count are refused', () => {
    const cursor = client.createEventCursor();
    for (const id of [null, undefined, '', '-1', '0x11', '17 ', 1.5, -3, '99999999999999999999']) {
      assert.equal(cursor.accept(id), false, `id ${JSON.stringify(id)}`);
    }
  });

  test('the stream opens from where the view stands, with the chat id encoded', () => {
    const cursor = client.createEventCursor();
    assert.equal(cursor.streamPath('c 1/x'), '/api/v2/chats/c%201%2Fx/events?cursor=0');
    cursor.fromTimeline('42');
    assert.equal(cursor.streamPath('c1'), '/api/v2/chats/c1/events?cursor=42');
  });
});

describe('the operation id of a message', () => {
  test('a message sent again after a failure keeps its operation id; a new text or a taken message gets a new one', () => {
    let n = 0;
    const draft = client.createOperationDraft(() => `op-${++n}`);
    assert.equal(draft.idFor('hola'), 'op-1');
    assert.equal(draft.idFor('hola'), 'op-1');
    assert.equal(draft.idFor('hola!'), 'op-2');
    draft.settle();
    assert.equal(draft.idFor('hola!'), 'op-3');
  });
});
