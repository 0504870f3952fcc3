// Stand-in page script: shows the bridge at work until the real interface
// replaces index.html; delete this file then.
const out = document.getElementById('settings');
window.ambertide
  .invoke('settings', {})
  .then((value) => { out.textContent = JSON.stringify(value, null, 2); })
  .catch((error) => { out.textContent = String(error); });
