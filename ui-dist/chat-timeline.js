// Draws a chat's timeline: the person's messages as plain text, the assistant's answers as Markdown, and a mark
// after every turn that ended. What the person or a model wrote is never read as markup and never translated.
(function (root) {
  'use strict';

  var model = root.ZolkViewModel;

  function item(kind, testId) {
    var element = document.createElement('li');
    element.className = 'timeline-item timeline-' + kind;
    element.setAttribute('data-testid', testId);
    return element;
  }

  function row(entry) {
    if (entry.kind === 'turn-mark') {
      var mark = item('mark', 'timeline-turn-' + entry.status);
      mark.setAttribute('data-status', entry.status);
      mark.setAttribute('data-turn-id', entry.turnId);
      mark.textContent = entry.text;
      return mark;
    }
    if (entry.kind === 'user') {
      var said = item('user', 'timeline-person-message');
      if (entry.pending) said.setAttribute('data-pending', 'true');
      var text = document.createElement('div');
      text.className = 'timeline-user-text';
      text.textContent = entry.text;
      said.appendChild(text);
      return said;
    }
    var answer = item('assistant', 'timeline-assistant-answer');
    if (entry.itemId) answer.setAttribute('data-item-id', entry.itemId);
    var body = document.createElement('div');
    body.className = 'chat-markdown';
    root.ZolkMarkdown.render(body, entry.text);
    answer.appendChild(body);
    return answer;
  }

  // Replaces the list's rows with the view's; keeps the reader at the bottom when they were there.
  // `chosen` tells a chat still being read (nothing drawn yet) from no chat at all.
  function render(list, view, chosen) {
    var scroller = list.parentElement;
    var atBottom = !scroller || scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight < 40;
    var fragment = document.createDocumentFragment();
    if (!view && !chosen) {
      var empty = document.createElement('li');
      empty.className = 'timeline-empty';
      empty.textContent = 'Elige un chat o abre uno nuevo.';
      fragment.appendChild(empty);
    } else if (view) {
      model.timelineRows(view).forEach(function (entry) { fragment.appendChild(row(entry)); });
    }
    list.replaceChildren(fragment);
    if (scroller && atBottom) scroller.scrollTop = scroller.scrollHeight;
  }

  root.ZolkTimeline = Object.freeze({ render: render });
})(window);
