// Injected by the host into its own main-window pages, in the page's world. Gives the web client one
// global object, `corvaniHost`, whose operations all return promises, plus the link opener. The web channel itself lives in the host's private world (channel.js); this script
// reaches it through a detached element that page scripts never get, so the page's global scope
// holds nothing of the channel. Pages of any other origin get nothing.
(function () {
  'use strict';
  if (window.corvaniHost || location.protocol !== 'app:') return;

  var UNAVAILABLE = '宿主通道不可用';
  var pending = new Map();
  var listeners = new Map();
  var nextCallId = 1;

  // The relay of the private world listens for this one event while the document is created;
  // it answers at once, before any script of the page has run.
  var port = document.createElement('corvani-bridge');
  var linked = false;
  port.addEventListener('corvani-linked', function () { linked = true; }, { once: true });
  document.dispatchEvent(new MouseEvent('corvani-bridge-handshake', { relatedTarget: port }));

  port.addEventListener('corvani-answer', function (event) {
    var message;
    try { message = JSON.parse(event.detail); } catch (e) { return; }
    if (message.kind === 'answer') {
      var call = pending.get(message.callId);
      if (!call) return;
      pending.delete(message.callId);
      if (message.ok) call.resolve(message.value); else call.reject(message.value);
    } else if (message.kind === 'window') {
      windowEvent(message.label, message.event, message.payload);
    }
  });

  // Runs, once, the handlers that listen to one event of one window.
  function windowEvent(label, eventName, payload) {
    var key = label + '\u0000' + eventName;
    var handlers = listeners.get(key) || [];
    listeners.delete(key);
    handlers.forEach(function (handler) {
      try { handler({ event: eventName, windowLabel: label, payload: payload }); } catch (e) { console.error(e); }
    });
  }

  function send(method, args, callId) {
    port.dispatchEvent(new CustomEvent('corvani-call', {
      detail: JSON.stringify({ method: method, args: args, callId: callId })
    }));
  }

  function call(method, args) {
    if (!linked) return Promise.reject(UNAVAILABLE);
    return new Promise(function (resolve, reject) {
      var callId = nextCallId++;
      pending.set(callId, { resolve: resolve, reject: reject });
      send(method, args, callId);
    });
  }

  function HostWindow(label) { this.label = label; }
  HostWindow.prototype.close = function () { return call('closeWindow', [this.label]); };
  HostWindow.prototype.once = function (eventName, handler) {
    var key = this.label + '\u0000' + eventName;
    var handlers = listeners.get(key) || [];
    handlers.push(handler);
    listeners.set(key, handlers);
    return Promise.resolve(function unlisten() {
      var current = listeners.get(key) || [];
      listeners.set(key, current.filter(function (h) { return h !== handler; }));
    });
  };

  var corvaniHost = {
    invoke: function (command, args) {
      return call('invoke', [String(command), args === undefined ? {} : args]);
    },
    getWindow: function (label) {
      return call('windowExists', [String(label)]).then(function (exists) {
        return exists ? new HostWindow(String(label)) : null;
      });
    },
    // Prints a whole HTML document (the web client's print copy) through the host's print dialog; the
    // answer is {state, message} (sent, still waiting on the print system, saved) or the failure's text.
    print: function (html, title) {
      return call('printHtml', [String(html), title === undefined ? '' : String(title)]);
    },
    createWindow: function (label, options) {
      var win = new HostWindow(String(label));
      if (linked) {
        send('createWindow', [win.label, options || {}]);
      } else {
        // After the caller's once() of this turn: the window cannot be made without the host.
        Promise.resolve().then(function () { windowEvent(win.label, 'creation-error', UNAVAILABLE); });
      }
      return win;
    }
  };
  Object.freeze(corvaniHost);
  Object.defineProperty(window, 'corvaniHost', { value: corvaniHost, enumerable: false });

  // Link opener: a plain primary click that no page code cancelled, on a link meant for a new window
  // (target _blank, or Ctrl/Shift held), to a web, mail or phone address, goes to the system handler.
  // Listening on window in the bubble phase lets every page handler run first.
  var externalProtocols = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var anchor = event.target && event.target.closest ? event.target.closest('a') : null;
    if (!anchor || typeof anchor.href !== 'string' || !anchor.href) return;
    if (!(anchor.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    var address;
    try { address = new URL(anchor.href, location.href); } catch (e) { return; }
    if (externalProtocols.indexOf(address.protocol) < 0) return;
    event.preventDefault();
    if (linked) send('openExternal', [address.href]);
  });
})();
