// Page translation: every text of the interface is written in Spanish; in any other interface language this script
// loads the language's catalog (keyed by the Spanish text), walks the page, translates interface texts and the
// attributes that hold interface text, and keeps doing so for whatever the page adds later. What the person or a
// model wrote (chat names, messages, Markdown) is never translated. Pages drawn by the core may carry a preset
// (`window.ZolkI18nPreset`): the language and only the catalog entries that the page can need.
(function (root) {
  'use strict';

  var LANGUAGES = Object.freeze([
    Object.freeze({ code: 'es', name: 'Español' }),
    Object.freeze({ code: 'en', name: 'English' }),
    Object.freeze({ code: 'pt-BR', name: 'Português (Brasil)' }),
    Object.freeze({ code: 'fr', name: 'Français' }),
    Object.freeze({ code: 'de', name: 'Deutsch' }),
    Object.freeze({ code: 'ja', name: '日本語' }),
  ]);
  var STORAGE_KEY = 'zolk.v2.language';
  var TRANSLATED_ATTRIBUTES = ['title', 'aria-label', 'placeholder', 'alt', 'aria-description',
    'aria-roledescription', 'aria-valuetext', 'data-tooltip'];
  var SKIPPED = 'script, style, textarea, pre, code, kbd, samp, [contenteditable]:not([contenteditable="false"]), ' +
    '[data-i18n-skip], [translate="no"], .chat-markdown, .md-body, .timeline-text, .timeline-user-text';
  var ISLAND = '[data-i18n-ui]';
  var PROPER_NAMES = ['Zolk', 'Claude', 'Codex', 'YouTube', 'ReziVOD', 'Windows', 'Google', 'Chrome', 'Safari',
    'iPhone', 'Android', 'VELMORANT', 'Mod', 'MCP'];
  var MISSING_LIMIT = 2000;
  var CACHE_LIMIT = 5000;
  var CATALOG_WAIT_MS = 2500;
  var PLACEHOLDER = /\{(\d+)\}/g;
  var SPANISH_WORDS = /(^|[^\p{L}])(de|la|el|los|las|que|para|con|una|del|por|sin|tu|tus|está|hay|aquí|todavía|ningún|ninguna)(?=$|[^\p{L}])/iu;
  var SEPARATOR_RUN = '[\\s·•:,\\u2013\\u2014-]+';
  var LEADING_SEPARATORS = new RegExp('^' + SEPARATOR_RUN);
  var TRAILING_SEPARATORS = new RegExp(SEPARATOR_RUN + '$');

  // ---- languages ----

  // A language tag matched against the six codes: exact (any case), else by the part before "-"; nothing else.
  function matchLanguage(tag) {
    if (typeof tag !== 'string') return null;
    var text = tag.trim().toLowerCase().replace('_', '-');
    if (!text || text === 'auto') return null;
    for (var i = 0; i < LANGUAGES.length; i++) {
      if (LANGUAGES[i].code.toLowerCase() === text) return LANGUAGES[i].code;
    }
    var base = text.split('-')[0];
    for (var j = 0; j < LANGUAGES.length; j++) {
      if (LANGUAGES[j].code.toLowerCase().split('-')[0] === base) return LANGUAGES[j].code;
    }
    return null;
  }

  function lowerSpanish(text) { return text.toLocaleLowerCase('es'); }

  function looksSpanish(text) { return /[áéíóúñ¿¡]/i.test(text) || SPANISH_WORDS.test(text); }

  function escapeRegExp(text) { return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'); }

  // ---- numbers and messages ----

  // A number as the page wrote it: Spanish decimal comma, thousands grouped by full stops, or plain.
  function readNumber(value) {
    if (typeof value === 'number') return Number.isFinite(value) ? value : null;
    if (typeof value !== 'string') return null;
    var text = value.replace(/[\s\u00a0]/g, '');
    if (!/^-?[\d.,]+$/.test(text) || !/\d/.test(text)) return null;
    if (/,\d+$/.test(text)) {
      text = text.replace(/\./g, '').replace(',', '.');
    } else if (/^-?\d{1,3}(\.\d{3})+$/.test(text)) {
      text = text.replace(/\./g, '');
    }
    var number = Number(text);
    return Number.isFinite(number) ? number : null;
  }

  // The brace that closes the one at `open`, counting nested braces; -1 when there is none.
  function closingBrace(message, open) {
    var depth = 0;
    for (var i = open; i < message.length; i++) {
      if (message[i] === '{') depth++;
      else if (message[i] === '}' && --depth === 0) return i;
    }
    return -1;
  }

  // Options of a plural or select: `name {text}` pairs; a later name replaces an earlier one.
  function readOptions(text) {
    var options = {};
    var i = 0;
    while (i < text.length) {
      while (i < text.length && /\s/.test(text[i])) i++;
      var nameStart = i;
      while (i < text.length && !/\s/.test(text[i]) && text[i] !== '{') i++;
      var name = text.slice(nameStart, i);
      var open = text.indexOf('{', i);
      if (open < 0) break;
      var close = closingBrace(text, open);
      var end = close < 0 ? text.length : close;
      options[name] = text.slice(open + 1, end);
      i = end + 1;
    }
    return options;
  }

  function argumentValue(args, name) {
    if (!args) return undefined;
    var value = args[name];
    return value === undefined || value === null ? undefined : value;
  }

  // The message syntax of the catalogs: {0}, {n, plural, one {# día} other {# días}}, {k, select, ...};
  // two apostrophes stand for one.
  function formatMessage(lang, message, args) {
    var out = '';
    var i = 0;
    while (i < message.length) {
      var ch = message[i];
      if (ch === "'" && message[i + 1] === "'") { out += "'"; i += 2; continue; }
      if (ch !== '{') { out += ch; i++; continue; }
      var close = closingBrace(message, i);
      var inner = close < 0 ? message.slice(i + 1) : message.slice(i + 1, close);
      i = close < 0 ? message.length : close + 1;
      var first = inner.indexOf(',');
      var name = (first < 0 ? inner : inner.slice(0, first)).trim();
      var value = argumentValue(args, name);
      if (first < 0) { out += value === undefined ? '' : String(value); continue; }
      var rest = inner.slice(first + 1);
      var second = rest.indexOf(',');
      var kind = (second < 0 ? rest : rest.slice(0, second)).trim();
      var options = readOptions(second < 0 ? '' : rest.slice(second + 1));
      if (kind === 'plural') {
        var number = readNumber(value);
        var category = number === null ? 'other' : pluralCategory(lang, number);
        var chosen = (number !== null && options['=' + number] !== undefined) ? options['=' + number]
          : options[category] !== undefined ? options[category]
            : options.other !== undefined ? options.other : '';
        var shown = typeof value === 'number' ? formatNumber(lang, value) : (value === undefined ? '' : String(value));
        out += formatMessage(lang, chosen.replace(/#/g, '\u0002'), args).split('\u0002').join(shown);
      } else if (kind === 'select') {
        var key = value === undefined ? '' : String(value);
        var picked = options[key] !== undefined ? options[key] : options.other !== undefined ? options.other : '';
        out += formatMessage(lang, picked, args);
      } else {
        out += value === undefined ? '' : String(value);
      }
    }
    return out;
  }

  function pluralCategory(lang, number) {
    try { return new Intl.PluralRules(lang).select(number); } catch (e) { return number === 1 ? 'one' : 'other'; }
  }

  function formatNumber(lang, number, options) {
    try {
      return new Intl.NumberFormat(lang, options || { maximumFractionDigits: 2 }).format(number);
    } catch (e) { return String(number); }
  }

  // ---- the catalog of one page ----

  // The lookup tables of a catalog object for one language, with the translation cache and the missing texts.
  function createCatalog(lang, entries) {
    var exact = new Map();
    var folded = new Map();
    var patterns = [];
    var cache = new Map();
    var missing = new Set();

    function load(object) {
      exact.clear(); folded.clear(); patterns.length = 0; cache.clear();
      var list = [];
      Object.keys(object || {}).forEach(function (key, position) {
        var value = object[key];
        if (typeof value !== 'string' || value === '') return;
        PLACEHOLDER.lastIndex = 0;
        if (!PLACEHOLDER.test(key)) {
          exact.set(key, value);
          folded.set(lowerSpanish(key), key);
          return;
        }
        var pieces = key.split(/\{\d+\}/);
        var numbers = [];
        key.replace(PLACEHOLDER, function (all, digits) { numbers.push(digits); return all; });
        var longest = pieces.reduce(function (a, b) { return b.length > a.length ? b : a; }, '');
        if ((longest.match(/[A-Za-z_]/g) || []).length < 2) return;
        list.push({
          expression: new RegExp('^' + pieces.map(escapeRegExp).join('(.*?)') + '$', 's'),
          numbers: numbers,
          translation: value,
          literal: longest,
          dotted: key.indexOf(' · ') >= 0,
          weight: pieces.join('').length,
          position: position,
        });
      });
      list.sort(function (a, b) { return b.weight - a.weight || a.position - b.position; });
      Array.prototype.push.apply(patterns, list);
    }

    function keepsLowerCase(translation) {
      if (lang === 'de') return false;
      return !PROPER_NAMES.some(function (name) { return translation.indexOf(name) === 0; });
    }

    function fromExact(text) {
      if (exact.has(text)) return exact.get(text);
      var translation;
      if (/^[a-záéíóúñ]/.test(text)) {
        translation = exact.get(text.charAt(0).toLocaleUpperCase('es') + text.slice(1));
      } else {
        var key = folded.get(lowerSpanish(text));
        translation = key === undefined ? undefined : exact.get(key);
      }
      if (translation === undefined) return undefined;
      return keepsLowerCase(translation)
        ? translation.charAt(0).toLocaleLowerCase(lang) + translation.slice(1) : translation;
    }

    function fromPatterns(text, depth, dottedOnly, undottedOnly) {
      for (var i = 0; i < patterns.length; i++) {
        var pattern = patterns[i];
        if (dottedOnly && !pattern.dotted) continue;
        if (undottedOnly && pattern.dotted) continue;
        if (text.indexOf(pattern.literal) < 0) continue;
        var match = pattern.expression.exec(text);
        if (!match) continue;
        var args = {};
        pattern.numbers.forEach(function (number, k) {
          var value = match[k + 1];
          if (readNumber(value) === null && depth < 2) {
            var inner = lookupValue(value, depth + 1);
            if (inner !== undefined) value = inner;
          }
          args[number] = value;
        });
        return formatMessage(lang, pattern.translation, args);
      }
      return undefined;
    }

    // A captured value: exact and patterns, then as a comma list, then as a " · " list.
    function lookupValue(text, depth) {
      var found = fromExact(text);
      if (found === undefined) found = fromPatterns(text, depth, false, false);
      if (found === undefined) found = commaList(text, depth);
      if (found === undefined) found = dotList(text, depth);
      return found;
    }

    function commaList(text, depth) {
      if (text.indexOf(', ') < 0) return undefined;
      var items = [];
      var i = 0;
      while (i <= text.length) {
        var item = null;
        var lowered = lowerSpanish(text.slice(i));
        folded.forEach(function (key, foldedKey) {
          if (lowered.indexOf(foldedKey) !== 0) return;
          var after = lowered.slice(foldedKey.length);
          if ((after === '' || after.indexOf(', ') === 0) && (item === null || foldedKey.length > item.length)) {
            item = text.slice(i, i + foldedKey.length);
          }
        });
        if (item === null) {
          var next = text.indexOf(', ', i);
          item = next < 0 ? text.slice(i) : text.slice(i, next);
        }
        items.push(item);
        i += item.length + 2;
      }
      var any = false;
      var out = items.map(function (piece) {
        var found = fromExact(piece);
        if (found === undefined) found = fromPatterns(piece, depth, false, false);
        if (found === undefined) return piece;
        any = true;
        return found;
      });
      return any ? out.join(', ') : undefined;
    }

    function dotList(text, depth) {
      if (text.indexOf(' · ') < 0) return undefined;
      var any = false;
      var out = text.split(' · ').map(function (piece) {
        var found = fromExact(piece);
        if (found === undefined) found = fromPatterns(piece, depth, false, false);
        if (found === undefined) found = commaList(piece, depth);
        if (found === undefined) {
          if (piece.length > 2 && looksSpanish(piece)) remember(piece);
          return piece;
        }
        any = true;
        return found;
      });
      return any ? out.join(' · ') : undefined;
    }

    function remember(text) {
      if (missing.size < MISSING_LIMIT) missing.add(text);
    }

    function lookup(text) {
      if (cache.has(text)) return cache.get(text);
      var found = fromExact(text);
      if (found === undefined) found = fromPatterns(text, 0, text.indexOf(' · ') >= 0, false);
      if (found === undefined) found = dotList(text, 0);
      if (found === undefined && text.indexOf(' · ') >= 0) found = fromPatterns(text, 0, false, true);
      if (found === undefined) {
        var lead = (text.match(LEADING_SEPARATORS) || [''])[0];
        var body = text.slice(lead.length);
        var trail = (body.match(TRAILING_SEPARATORS) || [''])[0];
        var middle = body.slice(0, body.length - trail.length);
        if ((lead || trail) && middle) {
          var inner = lookupValue(middle, 1);
          if (inner !== undefined) found = lead + inner + trail;
        }
      }
      if (cache.size > CACHE_LIMIT) cache.clear();
      cache.set(text, found);
      return found;
    }

    function translate(text) {
      if (lang === 'es' || text === null || text === undefined) return text;
      var source = String(text);
      var collapsed = source.replace(/\s+/g, ' ').trim();
      if (!collapsed) return source;
      var found = lookup(collapsed);
      if (found === undefined) {
        if (collapsed.length > 2 && looksSpanish(collapsed)) remember(collapsed);
        return source;
      }
      var leading = source.match(/^\s*/)[0];
      var trailing = source.match(/\s*$/)[0];
      return leading + found + trailing;
    }

    // The exact translation of a message written for code, with its arguments.
    function t(message, args) {
      var translation = lang === 'es' ? message : (exact.has(message) ? exact.get(message) : message);
      return formatMessage(lang, translation, args);
    }

    load(entries);
    return { load: load, translate: translate, t: t, missing: missing };
  }

  // ---- the page ----

  function startPage(win, doc) {
    var preset = win.ZolkI18nPreset && typeof win.ZolkI18nPreset === 'object' ? win.ZolkI18nPreset : null;
    var script = doc.currentScript;
    var folder = '/assets/i18n/';
    var query = '';
    if (script && script.src) {
      var address = new URL(script.src, doc.baseURI);
      folder = address.pathname.replace(/[^/]*$/, '');
      query = address.search;
    }

    function storedChoice() {
      try {
        var value = win.localStorage.getItem(STORAGE_KEY);
        return value === 'auto' || matchLanguage(value) ? value : null;
      } catch (e) { return null; }
    }
    function systemLanguage() {
      var list = (win.navigator.languages && win.navigator.languages.length) ? win.navigator.languages
        : [win.navigator.language];
      for (var i = 0; i < list.length; i++) {
        var code = matchLanguage(list[i]);
        if (code) return code;
      }
      return 'en';
    }
    var stored = storedChoice();
    var system = systemLanguage();
    var fromAddress = null;
    try { fromAddress = new URL(win.location.href).searchParams.get('lang'); } catch (e) { fromAddress = null; }
    var lang = (preset && matchLanguage(preset.lang)) || matchLanguage(fromAddress) || matchLanguage(stored) ||
      (win.navigator.webdriver ? 'es' : null) || system;

    var catalog = createCatalog(lang, preset ? preset.entries : {});
    var written = new WeakMap();  // node -> the text the runtime wrote there last
    var writtenAttributes = new WeakMap();  // element -> {attribute: value written}
    var observer = null;
    var resolveReady;
    var ready = new Promise(function (resolve) { resolveReady = resolve; });

    function skipped(element) {
      var hidden = element.closest(SKIPPED);
      if (!hidden) return false;
      var island = element.closest(ISLAND);
      return !(island && hidden !== island && hidden.contains(island));
    }
    function formField(element) {
      return /^(TEXTAREA|INPUT|SELECT)$/.test(element.tagName) &&
        !(element.parentElement && skipped(element.parentElement)) &&
        !element.matches('[data-i18n-skip], [translate="no"]');
    }
    function attributesAllowed(element) { return formField(element) || !skipped(element); }

    function translateText(node) {
      var parent = node.parentElement;
      if (!parent || skipped(parent)) return;
      var text = node.nodeValue;
      if (!/[A-Za-zÁÉÍÓÚÑáéíóúñ]/.test(text) || written.get(node) === text) return;
      var translated = catalog.translate(text);
      if (translated !== text) {
        written.set(node, translated);
        node.nodeValue = translated;
      }
    }
    function translateAttribute(element, name) {
      var value = element.getAttribute(name);
      if (value === null) return;
      var mine = writtenAttributes.get(element);
      if (mine && mine[name] === value) return;
      var translated = catalog.translate(value);
      if (translated !== value) {
        if (!mine) { mine = {}; writtenAttributes.set(element, mine); }
        mine[name] = translated;
        element.setAttribute(name, translated);
      }
    }
    function translateElement(element) {
      if (!attributesAllowed(element)) return;
      TRANSLATED_ATTRIBUTES.forEach(function (name) { translateAttribute(element, name); });
      if (element.tagName === 'INPUT' && /^(button|submit)$/i.test(element.type)) translateAttribute(element, 'value');
      if (element.shadowRoot) watch(element.shadowRoot);
    }
    function translateTree(rootNode) {
      if (lang === 'es' || !rootNode) return;
      if (rootNode.nodeType === 3) { translateText(rootNode); return; }
      if (rootNode.nodeType === 1) translateElement(rootNode);
      var walker = doc.createTreeWalker(rootNode, 1 | 4);
      for (var node = walker.nextNode(); node; node = walker.nextNode()) {
        if (node.nodeType === 3) translateText(node);
        else translateElement(node);
      }
    }
    function watch(rootNode) {
      if (lang === 'es' || !rootNode) return;
      if (!observer) {
        observer = new win.MutationObserver(function (records) {
          records.forEach(function (record) {
            if (record.type === 'childList') {
              record.addedNodes.forEach(translateTree);
            } else if (record.type === 'characterData') {
              translateText(record.target);
            } else if (record.type === 'attributes' && record.target.nodeType === 1) {
              if (attributesAllowed(record.target)) translateAttribute(record.target, record.attributeName);
            }
          });
        });
      }
      observer.observe(rootNode, {
        childList: true, subtree: true, characterData: true, attributes: true,
        attributeFilter: TRANSLATED_ATTRIBUTES.concat(['value']),
      });
      translateTree(rootNode.nodeType === 9 ? rootNode.documentElement : rootNode);
    }

    function whenBody(callback) {
      if (doc.body) callback();
      else doc.addEventListener('DOMContentLoaded', callback, { once: true });
    }

    doc.documentElement.setAttribute('lang', lang);
    if (lang === 'es') {
      resolveReady();
    } else {
      ['alert', 'confirm', 'prompt'].forEach(function (name) {
        var original = win[name];
        if (typeof original !== 'function') return;
        win[name] = function (message) {
          var args = Array.prototype.slice.call(arguments);
          args[0] = catalog.translate(message === undefined ? message : String(message));
          return original.apply(win, args);
        };
      });
      if (preset) {
        whenBody(function () { watch(doc); resolveReady(); });
      } else {
        var style = doc.documentElement.style;
        style.visibility = 'hidden';
        var timer = win.setTimeout(function () { style.visibility = ''; }, CATALOG_WAIT_MS);
        var sheet = doc.createElement('link');
        sheet.rel = 'stylesheet';
        sheet.href = folder + 'i18n.css' + query;
        (doc.head || doc.documentElement).appendChild(sheet);
        win.fetch(folder + lang + '.json' + query, { cache: 'no-store' })
          .then(function (answer) { return answer.ok ? answer.json() : {}; })
          .catch(function () { return {}; })
          .then(function (entries) {
            catalog.load(entries && typeof entries === 'object' ? entries : {});
            whenBody(function () {
              watch(doc);
              win.clearTimeout(timer);
              style.visibility = '';
              resolveReady();
            });
          });
      }
    }

    var api = {
      languages: LANGUAGES,
      lang: lang,
      locale: lang,
      choice: stored || 'auto',
      ready: ready,
      system: system,
      t: function (message) {
        var rest = Array.prototype.slice.call(arguments, 1);
        var args = rest.length === 1 && rest[0] && typeof rest[0] === 'object' ? rest[0] : rest;
        return catalog.t(message, args);
      },
      translate: function (text) { return catalog.translate(text); },
      format: function (message, args) { return formatMessage(lang, message, args); },
      setLanguage: function (code) {
        var value = code === 'auto' ? 'auto' : matchLanguage(code);
        if (!value) return false;
        try { win.localStorage.setItem(STORAGE_KEY, value); return true; } catch (e) { return false; }
      },
      translateTree: translateTree,
      watch: watch,
      date: function (value, options) {
        return new Intl.DateTimeFormat(lang, options).format(value instanceof Date ? value : new Date(value));
      },
      number: function (value, options) { return formatNumber(lang, value, options); },
      plural: function (value) { return pluralCategory(lang, value); },
      _load: function (entries) { catalog.load(entries); },
    };
    Object.defineProperty(api, 'missing', { enumerable: true, get: function () { return Array.from(catalog.missing); } });
    win.ZolkI18n = Object.freeze(api);
  }

  if (typeof module === 'object' && module.exports) {
    module.exports = { createCatalog: createCatalog, formatMessage: formatMessage, matchLanguage: matchLanguage,
      readNumber: readNumber, LANGUAGES: LANGUAGES };
  }
  if (root && root.document) startPage(root, root.document);
})(typeof window !== 'undefined' ? window : null);
