// The page translation's lookup (exact texts, case variants, patterns with plural forms, lists, separators) and the
// interface's catalogs: every language has the same keys, every key the interface writes is there, and every
// translation keeps the key's placeholders.
const assert = require('node:assert/strict');
const { describe, test } = require('node:test');
const fs = require('node:fs');
const path = require('node:path');

const i18n = require(path.join(__dirname, '../../ui-dist/assets/i18n/i18n.js'));
const folder = path.join(__dirname, '../../ui-dist/assets/i18n');

describe('choosing a language', () => {
  test('tags match the six codes exactly, then by their first part', () => {
    const cases = [['pt', 'pt-BR'], ['PT_br', 'pt-BR'], ['en-US', 'en'], ['de-AT', 'de'], ['ja', 'ja'],
      ['zh', null], ['auto', null], ['', null], [' fr ', 'fr']];
    for (const [tag, code] of cases) assert.equal(i18n.matchLanguage(tag), code, `tag ${JSON.stringify(tag)}`);
  });
});

describe('looking up a text', () => {
  const catalog = i18n.createCatalog('en', {
    'Nuevo chat': 'New chat',
    'Conectado': 'Connected',
    'Codex': 'Codex',
    '{0} días': '{0, plural, one {# day} other {# days}}',
    'Zolk está {0}': 'Zolk is {0}',
    'escribiendo': 'typing',
    '{0}': 'dropped',
  });

  test('exact texts, and their lower-case use, are translated; other texts stay as they came', () => {
    assert.equal(catalog.translate('Nuevo chat'), 'New chat');
    assert.equal(catalog.translate('  Nuevo chat \n'), '  New chat \n', 'the white space around stays');
    assert.equal(catalog.translate('nuevo chat'), 'new chat');
    assert.equal(catalog.translate('Hola mundo'), 'Hola mundo');
  });

  test('a pattern places its values, choosing the plural form by the number', () => {
    assert.equal(catalog.translate('1 días'), '1 day');
    assert.equal(catalog.translate('3 días'), '3 days');
    assert.equal(catalog.translate('Zolk está escribiendo'), 'Zolk is typing', 'a captured text is translated too');
  });

  test('a " · " list is translated piece by piece and separators around a text are kept', () => {
    assert.equal(catalog.translate('Codex · Conectado'), 'Codex · Connected');
    assert.equal(catalog.translate('— Conectado:'), '— Connected:');
  });

  test('Spanish texts without a translation are remembered as missing', () => {
    catalog.translate('Esta frase no está en el catálogo');
    assert.ok(catalog.missing.has('Esta frase no está en el catálogo'));
  });

  test('messages render plural, select and apostrophes', () => {
    assert.equal(i18n.formatMessage('en', "{n, plural, =0 {none} one {# item} other {# items}} it''s", { n: 0 }), "none it's");
    assert.equal(i18n.formatMessage('en', '{n, plural, one {# item} other {# items}}', { n: '1.000' }), '1.000 items');
    assert.equal(i18n.formatMessage('fr', '{n, plural, one {# jour} other {# jours}}', { n: '1,5' }), '1,5 jour');
    assert.equal(i18n.formatMessage('en', '{k, select, a {A} other {O}}', { k: 'b' }), 'O');
    assert.equal(i18n.formatMessage('en', 'x{missing}y', {}), 'xy');
  });

  test('Spanish is never translated', () => {
    const spanish = i18n.createCatalog('es', { 'Nuevo chat': 'Otro' });
    assert.equal(spanish.translate('Nuevo chat'), 'Nuevo chat');
  });
});

describe('the catalogs', () => {
  const read = (code) => JSON.parse(fs.readFileSync(path.join(folder, `${code}.json`), 'utf8'));
  const spanish = read('es');
  const keys = Object.keys(spanish).sort();

  test('every language has the keys of the Spanish catalog, each with a translation', () => {
    for (const { code } of i18n.LANGUAGES) {
      const catalog = read(code);
      assert.deepEqual(Object.keys(catalog).sort(), keys, `${code}.json has the same keys`);
      for (const key of keys) assert.ok(typeof catalog[key] === 'string' && catalog[key], `${code}: ${key}`);
    }
    for (const key of keys) assert.equal(spanish[key], key, 'the Spanish catalog maps each text to itself');
  });

  test('every translation keeps the placeholders of its key', () => {
    for (const { code } of i18n.LANGUAGES) {
      const catalog = read(code);
      for (const key of keys) {
        const wanted = (key.match(/\{\d+\}/g) || []).map((p) => p.slice(1, -1)).sort();
        const found = [...new Set((catalog[key].match(/\{(\d+)/g) || []).map((p) => p.slice(1)))].sort();
        assert.deepEqual(found, wanted, `${code}: ${key}`);
      }
    }
  });

  test('the texts that the interface writes are all in the catalog', () => {
    const ui = path.join(__dirname, '../../ui-dist');
    const html = ['index.html', 'tab-window.html'].filter((f) => fs.existsSync(path.join(ui, f)))
      .map((f) => fs.readFileSync(path.join(ui, f), 'utf8')).join('\n');
    const texts = new Set();
    // Element texts and translated attributes of the pages, outside untranslated elements.
    for (const match of html.matchAll(/>([^<>]*[A-Za-zÁÉÍÓÚáéíóúñÑ][^<>]*)</g)) {
      if (!/translate="no"[^>]*>[^<>]*$/.test(html.slice(Math.max(0, match.index - 200), match.index + 1))) {
        texts.add(match[1].trim());
      }
    }
    for (const match of html.matchAll(/(?:title|aria-label|placeholder|alt)="([^"]+)"/g)) texts.add(match[1]);
    // The Spanish texts of the views, written as string constants.
    const views = ['view-model.js', 'chat-timeline.js', 'sidebar-controller.js', 'client.js', 'tab-window.js']
      .filter((f) => fs.existsSync(path.join(ui, f))).map((f) => fs.readFileSync(path.join(ui, f), 'utf8')).join('\n');
    for (const match of views.matchAll(/'([^'\n]*[áéíóúñ¿¡][^'\n]*|[A-ZÁÉÍÓÚ][a-záéíóúñ]+(?: [a-záéíóúñ]+)+\.?)'/g)) {
      texts.add(match[1]);
    }
    texts.delete('Zolk');
    texts.delete('Claude Code');
    texts.delete('×');
    const absent = [...texts].filter((text) => text && !(text in spanish) &&
      !Object.keys(spanish).some((key) => /\{\d+\}/.test(key) && new RegExp('^' + key.split(/\{\d+\}/)
        .map((p) => p.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')).join('.*?') + '$', 's').test(text)));
    assert.deepEqual(absent, []);
  });
});
