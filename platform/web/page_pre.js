// Runs before the module loads. A module that cannot be loaded, or that stops
// on an error, leaves one line on the page instead of a black one.
function kelpforgeCannotStart(why) {
  var error = document.getElementById('error');
  error.textContent = why ||
      (location.protocol === 'file:' ?
           'This browser does not run the demo from a file: serve its folder over HTTP ' +
               '(make serve) and open it from there.' :
           'The demo could not start.');
  error.hidden = false;
  ['hint', 'screen', 'controls', 'notice', 'update'].forEach(function(
      id) { document.getElementById(id).hidden = true; });
}
Module['onAbort'] = function() {
  kelpforgeCannotStart();
};

// Why WebAssembly could not be compiled, when the browser refused it rather than
// the file being missing or broken: the page's policy (its script-src lacks
// 'wasm-unsafe-eval'), or WebAssembly switched off altogether. The smallest
// module, eight bytes, compiles and runs wherever WebAssembly is allowed; it is
// instantiated, not only compiled, for WebKit compiles under such a policy and
// refuses only the instance.
function kelpforgeWasmRefused() {
  if (typeof WebAssembly !== 'object') {
    return 'This browser has WebAssembly switched off, and the demo is drawn by it.';
  }
  try {
    new WebAssembly.Instance(
        new WebAssembly.Module(new Uint8Array([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0])));
    return null;
  } catch (error) {
    return 'This site\'s Content-Security-Policy refuses WebAssembly: its script-src needs ' +
        '\'wasm-unsafe-eval\' for the demo to run.';
  }
}

// The .wasm beside the page. The page asks for it with a preload link while this
// script is still on its way, and this fetch takes that same answer; it is
// compiled as it arrives, or read whole first where the host serves it under
// another type (streaming takes application/wasm alone). A file:// page reads
// it with XMLHttpRequest, which browsers that allow files to read their
// neighbours let through (fetch takes no file: URLs).
function kelpforgeInstantiate(name, imports) {
  if (location.protocol !== 'file:') {
    return fetch(name, {credentials: 'same-origin'}).then(function(response) {
      if (!response.ok) throw new Error(name + ': HTTP ' + response.status);
      var type = (response.headers.get('Content-Type') || '').split(';')[0].trim();
      if (type === 'application/wasm' && WebAssembly.instantiateStreaming) {
        return WebAssembly.instantiateStreaming(response, imports);
      }
      return response.arrayBuffer().then(function(
          bytes) { return WebAssembly.instantiate(bytes, imports); });
    });
  }
  return new Promise(function(resolve, reject) {
           var request = new XMLHttpRequest();
           request.open('GET', name);
           request.responseType = 'arraybuffer';
           request.onload = function() {
             if (request.response && request.response.byteLength)
               resolve(request.response);
             else
               reject(new Error(name + ': empty'));
           };
           request.onerror = reject;
           request.send();
         })
      .then(function(bytes) { return WebAssembly.instantiate(bytes, imports); });
}

Module['instantiateWasm'] = function(imports, receiveInstance) {
  var refused = kelpforgeWasmRefused();
  if (refused) {
    kelpforgeCannotStart(refused);
    return {};
  }
  kelpforgeInstantiate('kelpforge-tunnel.wasm', imports)
      .then(
          function(result) { receiveInstance(result.instance, result.module); },
          function() { kelpforgeCannotStart(); });
  return {};
};

// After one visit the page opens with the network off: its service worker keeps
// the page's files (service-worker.js). Registered once the page has loaded, so
// that its fetches never compete with the first frame's; a browser without
// service workers, or one that refuses them (a private window), runs as before.
// A page the worker served asks whether a new build is out: some browsers look
// only a good while after a visit. A new build waits, and the page says so and
// offers it; taken, it takes over every page of the site, and each reloads,
// whole, into it. A page left alone goes on with the build it has.
function kelpforgeOfferNewBuild(registration, served) {
  var offered = false;
  // A worker waits beside the active one: the first visit's has none to wait for.
  var offer = function() {
    var waiting = registration.waiting;
    if (!waiting || !registration.active || offered) return;
    offered = true;
    document.getElementById('update').hidden = false;
    // Said again once the demo has started, should it start after this.
    Module['kelpforgeNews'] = 'A new version is ready: New version — reload takes it.';
    document.getElementById('status').textContent = Module['kelpforgeNews'];
    document.getElementById('reload').addEventListener('click', function() {
      (registration.waiting || waiting).postMessage('take over');
    });
  };
  offer();
  registration.addEventListener('updatefound', function() {
    var worker = registration.installing;
    if (!worker) return;
    worker.addEventListener('statechange', function() {
      if (worker.state === 'installed') offer();
    });
  });
  var reloading = false;
  var reload = function() {
    if (reloading) return;
    reloading = true;
    location.reload();
  };
  navigator.serviceWorker.addEventListener('controllerchange', function() {
    if (served) reload();
  });
  navigator.serviceWorker.addEventListener('message', function(event) {
    if (event.data === 'reload') reload();
  });
  if (navigator.serviceWorker.startMessages) navigator.serviceWorker.startMessages();
}

// The worker's address, through the one Trusted Types policy the page's
// Content-Security-Policy allows (require-trusted-types-for 'script'), which
// takes that address and no other; a browser without Trusted Types takes the
// string itself.
function kelpforgeWorkerAddress() {
  var address = 'service-worker.js';
  if (typeof trustedTypes !== 'object' || !trustedTypes || !trustedTypes.createPolicy)
    return address;
  var policy = trustedTypes.createPolicy('kelpforge-tunnel-worker', {
    createScriptURL: function(url) {
      if (url !== address) throw new TypeError(url + ' is not the page\'s service worker');
      return url;
    }
  });
  return policy.createScriptURL(address);
}

if ('serviceWorker' in navigator && window.isSecureContext && /^https?:$/.test(location.protocol)) {
  window.addEventListener('load', function() {
    var served = Boolean(navigator.serviceWorker.controller);
    navigator.serviceWorker.register(kelpforgeWorkerAddress())
        .then(function(registration) {
          kelpforgeOfferNewBuild(registration, served);
          if (served) return registration.update();
        })
        .catch(function() {});
  });
}
