// Draws the chat list: the sections with their chats, then the chats outside every section. Chat and section
// names are shown as text and never translated. Choosing a chat is handed to the caller.
(function (root) {
  'use strict';

  var model = root.ZolkViewModel;

  function chatButton(chat, selectedId, onChoose) {
    var item = document.createElement('li');
    var button = document.createElement('button');
    button.type = 'button';
    button.className = 'chat-item';
    button.setAttribute('data-testid', 'chat-list-item');
    button.setAttribute('data-chat-id', chat.id);
    if (chat.state) button.setAttribute('data-state', chat.state);
    if (chat.id === selectedId) button.setAttribute('aria-current', 'true');
    var name = document.createElement('span');
    name.className = 'chat-name';
    name.setAttribute('translate', 'no');
    name.textContent = chat.name;
    button.appendChild(name);
    button.addEventListener('click', function () { onChoose(chat.id); });
    item.appendChild(button);
    return item;
  }

  function render(container, state, selectedId, onChoose) {
    var groups = model.groupChats(state);
    var sectioned = groups.length > 1;
    var fragment = document.createDocumentFragment();
    groups.forEach(function (group) {
      if (group.id === null && group.chats.length === 0) return;
      var section = document.createElement('section');
      section.className = 'chat-group';
      section.setAttribute('data-testid', group.id === null ? 'chat-group-loose' : 'chat-section');
      if (group.id !== null) section.setAttribute('data-section-id', group.id);
      if (group.id !== null || sectioned) {
        var heading = document.createElement('h2');
        heading.className = 'chat-group-name';
        if (group.id !== null) {
          heading.setAttribute('translate', 'no');
          heading.textContent = group.name;
        } else {
          heading.textContent = 'Chats';
        }
        section.appendChild(heading);
      }
      var list = document.createElement('ul');
      group.chats.forEach(function (chat) { list.appendChild(chatButton(chat, selectedId, onChoose)); });
      section.appendChild(list);
      fragment.appendChild(section);
    });
    container.replaceChildren(fragment);
  }

  root.ZolkSidebar = Object.freeze({ render: render });
})(window);
