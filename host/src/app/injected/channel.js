// Runs in the host's private script world of its own main-window pages, inside one function
// together with Qt's web channel client (the build wraps both), so it leaves no global behind.
// The page's own world never sees the channel: the engine keeps `qt.webChannelTransport` in this
// world, where it must stay for the host's answers to arrive. This relay carries the calls of the
// page's `corvaniHost` to the host object and the host's answers and window events back, over a
// detached element that only the two injected scripts hold.
if (location.protocol !== 'app:' || typeof qt === 'undefined' || !qt.webChannelTransport) return;

var HANDSHAKE = 'corvani-bridge-handshake';
// Host methods the page may call, and whether the call carries an id to answer.
var METHODS = {
  invoke: true, windowExists: true, closeWindow: true, printHtml: true, createWindow: false, openExternal: false
};
var port = null;
var host = null;
var waiting = [];

function post(message) {
  if (port) port.dispatchEvent(new CustomEvent('corvani-answer', { detail: JSON.stringify(message) }));
}

function forward(call) {
  if (!Object.prototype.hasOwnProperty.call(METHODS, call.method) || !Array.isArray(call.args)) {
    if (typeof call.callId === 'number') post({ kind: 'answer', callId: call.callId, ok: false, value: '不支持的调用' });
    return;
  }
  var args = call.args.slice();
  if (METHODS[call.method]) args.push(call.callId);
  host[call.method].apply(host, args);
}

function onCall(event) {
  var call;
  try { call = JSON.parse(event.detail); } catch (e) { return; }
  if (!call || typeof call !== 'object') return;
  if (host) forward(call); else waiting.push(call);
}

// The page's script announces its element once, synchronously, while the document is created and
// before any script of the page runs; later announcements are not listened to.
function onHandshake(event) {
  document.removeEventListener(HANDSHAKE, onHandshake, true);
  port = event.relatedTarget;
  if (!port || typeof port.addEventListener !== 'function') { port = null; return; }
  port.addEventListener('corvani-call', onCall);
  port.dispatchEvent(new CustomEvent('corvani-linked'));
}
document.addEventListener(HANDSHAKE, onHandshake, true);

new QWebChannel(qt.webChannelTransport, function (channel) {
  host = channel.objects.host;
  host.answered.connect(function (callId, ok, value) {
    post({ kind: 'answer', callId: callId, ok: ok, value: value });
  });
  host.windowEvent.connect(function (label, eventName, payload) {
    post({ kind: 'window', label: label, event: eventName, payload: payload });
  });
  var calls = waiting;
  waiting = [];
  calls.forEach(forward);
});
