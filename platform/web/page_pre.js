// Runs before the module loads. A module that cannot be loaded, or that stops
// on an error, leaves one line on the page instead of a black one.
function kelpforgeCannotStart() {
  var error = document.getElementById('error');
  error.textContent = location.protocol === 'file:' ?
      'This browser does not run the demo from a file: serve its folder over HTTP ' +
          '(make serve) and open it from there.' :
      'The demo could not start.';
  error.hidden = false;
  document.getElementById('hint').hidden = true;
  document.getElementById('screen').hidden = true;
}
Module['onAbort'] = kelpforgeCannotStart;

// The .wasm beside the page, read whole rather than streamed, so that a host
// that serves it under another content type still works. A file:// page reads
// it with XMLHttpRequest, which browsers that allow files to read their
// neighbours let through (fetch takes no file: URLs). A failed read ends in the
// line above, not an unhandled error.
function kelpforgeReadWasm(name) {
  if (location.protocol !== 'file:') {
    return fetch(name, {credentials: 'same-origin'}).then(function(response) {
      if (!response.ok) throw new Error(name + ': HTTP ' + response.status);
      return response.arrayBuffer();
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
  });
}

Module['instantiateWasm'] = function(imports, receiveInstance) {
  kelpforgeReadWasm('kelpforge-tunnel.wasm')
      .then(function(bytes) { return WebAssembly.instantiate(bytes, imports); })
      .then(
          function(result) { receiveInstance(result.instance, result.module); },
          kelpforgeCannotStart);
  return {};
};
