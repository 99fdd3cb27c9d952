// Page side of the shell bridge, put in front of every page by the program.
//   quorin.invoke(name, args) -> Promise: resolves with the command's answer,
//                                rejects with its failure text
//   quorin.listen(event, handler) -> Promise of a function that stops listening;
//                                handler(payload) runs for every event of that name
// In the program's own windows the calls go through the web view's message
// handler; in an ordinary browser (tests) through a WebSocket to the loopback
// bridge, authorised by the token in the page address.
(function () {
  'use strict';
  if (window.quorin) return;

  var listeners = {};

  function deliver(name, payload) {
    var list = listeners[name];
    if (!list) return;
    list.slice().forEach(function (handler) {
      try {
        handler(payload);
      } catch (e) {
        console.error('quorin: listener of "' + name + '" failed', e);
      }
    });
  }

  function settle(reply, resolve, reject) {
    var r;
    try {
      r = typeof reply === 'string' ? JSON.parse(reply) : reply;
    } catch (e) {
      reject('malformed answer from the program');
      return;
    }
    if (r && r.ok) resolve(r.value === undefined ? null : r.value);
    else reject(r && typeof r.error === 'string' ? r.error : 'malformed answer from the program');
  }

  function webviewTransport(handler) {
    return function (name, args) {
      return new Promise(function (resolve, reject) {
        handler.postMessage(JSON.stringify({ cmd: name, args: args })).then(
          function (reply) { settle(reply, resolve, reject); },
          function (err) { reject(String(err && err.message ? err.message : err)); });
      });
    };
  }

  function socketTransport() {
    var params = new URLSearchParams(location.search);
    var token = params.get('token');
    var label = params.get('label');
    try {
      if (token) sessionStorage.setItem('quorin-token', token);
      else token = sessionStorage.getItem('quorin-token');
      if (label) sessionStorage.setItem('quorin-label', label);
      else label = sessionStorage.getItem('quorin-label');
    } catch (e) { /* storage may be off; the address still carries them */ }
    var url = (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/bridge?token=' +
      encodeURIComponent(token || '') + '&label=' + encodeURIComponent(label || 'main');
    var socket = new WebSocket(url);
    var nextId = 1;
    var pending = {};
    var unsent = [];
    var closed = false;

    socket.onopen = function () {
      unsent.forEach(function (text) { socket.send(text); });
      unsent = [];
    };
    socket.onmessage = function (m) {
      var msg;
      try { msg = JSON.parse(m.data); } catch (e) { return; }
      if (typeof msg.event === 'string') {
        deliver(msg.event, msg.payload);
      } else if (msg.id !== undefined && pending[msg.id]) {
        var p = pending[msg.id];
        delete pending[msg.id];
        settle(msg, p.resolve, p.reject);
      }
    };
    socket.onclose = function () {
      closed = true;
      Object.keys(pending).forEach(function (id) { pending[id].reject('the connection to the program was closed'); });
      pending = {};
    };

    return function (name, args) {
      return new Promise(function (resolve, reject) {
        if (closed) { reject('the connection to the program was closed'); return; }
        var id = nextId++;
        pending[id] = { resolve: resolve, reject: reject };
        var text = JSON.stringify({ id: id, cmd: name, args: args });
        if (socket.readyState === 1) socket.send(text);
        else unsent.push(text);
      });
    };
  }

  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorin;
  var send = handler ? webviewTransport(handler) : socketTransport();

  function invoke(name, args) {
    if (args === undefined || args === null) args = {};
    return send(String(name), args);
  }

  function listen(event, handler) {
    var name = String(event);
    (listeners[name] = listeners[name] || []).push(handler);
    return Promise.resolve(function unlisten() {
      var list = listeners[name] || [];
      var i = list.indexOf(handler);
      if (i >= 0) list.splice(i, 1);
    });
  }

  // The program calls this to hand an event to the page.
  Object.defineProperty(window, '__quorin_deliver', { value: deliver });
  Object.defineProperty(window, 'quorin', { value: Object.freeze({ invoke: invoke, listen: listen }) });
})();
