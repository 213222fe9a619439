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
// that serves it under another content type still works; a failed read (a
// file:// page, a missing file) ends in the line above, not an unhandled error.
Module['instantiateWasm'] = function(imports, receiveInstance) {
  fetch('kelpforge-tunnel.wasm', {credentials: 'same-origin'})
      .then(function(response) {
        if (!response.ok) throw new Error('kelpforge-tunnel.wasm: HTTP ' + response.status);
        return response.arrayBuffer();
      })
      .then(function(bytes) { return WebAssembly.instantiate(bytes, imports); })
      .then(
          function(result) { receiveInstance(result.instance, result.module); },
          kelpforgeCannotStart);
  return {};
};
