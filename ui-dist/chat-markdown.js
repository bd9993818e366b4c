// The assistant's answers are Markdown. They are rendered by markdown-it with raw HTML switched off, so that what a
// model wrote can never become markup of the page; markdown-it's own link check keeps script and data addresses
// out of links, and links open outside the interface's page. Without the renderer the text is shown as it is.
(function (root) {
  'use strict';

  var renderer = null;
  if (root.markdownit) {
    renderer = root.markdownit({ html: false, linkify: true, typographer: false, breaks: false });
    var defaultLinkOpen = renderer.renderer.rules.link_open || function (tokens, index, options, env, self) {
      return self.renderToken(tokens, index, options);
    };
    renderer.renderer.rules.link_open = function (tokens, index, options, env, self) {
      tokens[index].attrSet('target', '_blank');
      tokens[index].attrSet('rel', 'noopener noreferrer');
      return defaultLinkOpen(tokens, index, options, env, self);
    };
  }

  function render(element, text) {
    var source = typeof text === 'string' ? text : '';
    if (renderer) element.innerHTML = renderer.render(source);
    else element.textContent = source;
  }

  root.ZolkMarkdown = Object.freeze({ render: render });
})(window);
