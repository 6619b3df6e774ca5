/*
 * Holds the browser view's three static assets: the page shell, the script that fills it and the
 * style sheet, each a raw string literal behind a string_view, which stays valid because literals
 * have static storage. The page links /view.css and /view.js. The script finds the page's tabs,
 * view and status elements by id, reads the token from the page's own address, and sends it as
 * X-Halvern-Token on every snapshot, click and check request. Tab buttons only change which tab
 * the next snapshot asks for. Control clicks post with the tab last drawn, so a click lands in the
 * tab on screen. Each poll is scheduled only after the previous refresh has finished, so snapshot
 * requests never overlap.
 */
#include "Host/Ui/HtmlViewAssets.h"

namespace host::ui {

// The shell carries no token and no widgets; everything in tabs, view and status comes from the
// script. The no-referrer policy keeps the browser from sending the page's address, which holds
// the token, as a Referer header on its requests. The script is deferred, so it runs only after
// the elements it looks up by id exist.
const std::string_view kViewPage = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="referrer" content="no-referrer">
<title>Editor view</title>
<link rel="stylesheet" href="/view.css">
<script src="/view.js" defer></script>
</head>
<body>
<nav id="tabs"></nav>
<main id="view"></main>
<p id="status" role="status"></p>
</body>
</html>
)html";

// Polls the snapshot four times a second and redraws only when its version
// moves; clicks go back to the editor, then the view refreshes at once.
const std::string_view kViewScript = R"js('use strict';
const token = new URLSearchParams(location.search).get('token') || '';
const view = document.getElementById('view');
const tabs = document.getElementById('tabs');
const statusLine = document.getElementById('status');
let wantedTab = '';
let shownTab = '';
let shownKey = '';

function call(method, path, params) {
  const query = new URLSearchParams(params).toString();
  return fetch(path + (query ? '?' + query : ''), {
    method,
    headers: {'X-Halvern-Token': token},
    cache: 'no-store',
  });
}

function say(text) {
  statusLine.textContent = text;
}

function drawTabs(snapshot) {
  tabs.replaceChildren();
  for (const tab of snapshot.tabs) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = tab.label;
    button.dataset.tab = tab.id;
    if (tab.id === snapshot.tab) button.classList.add('shown');
    tabs.appendChild(button);
  }
}

function draw(snapshot) {
  shownTab = snapshot.tab;
  drawTabs(snapshot);
  view.innerHTML = snapshot.html;
  document.body.dataset.version = String(snapshot.version);
  document.body.dataset.tab = snapshot.tab;
}

async function refresh() {
  try {
    const response = await call('GET', '/snapshot', wantedTab ? {tab: wantedTab} : {});
    if (!response.ok) {
      say(await response.text());
      return;
    }
    const snapshot = await response.json();
    const key = snapshot.tab + ':' + snapshot.version;
    if (key !== shownKey) {
      shownKey = key;
      draw(snapshot);
    }
    say(snapshot.tab ? '' : 'No tab is open in the editor.');
  } catch (error) {
    say('The editor does not answer.');
  }
}

async function send(control) {
  const params = {tab: shownTab, id: control.dataset.id};
  let path = '/click';
  if (control.dataset.kind === 'check') {
    path = '/check';
    params.checked = control.dataset.checked === '1' ? '0' : '1';
  }
  try {
    const response = await call('POST', path, params);
    if (!response.ok) say((await response.json()).error);
  } catch (error) {
    say('The editor does not answer.');
  }
  await refresh();
}

view.addEventListener('click', (event) => {
  const control = event.target.closest('[data-id]');
  if (control && !control.disabled) send(control);
});

tabs.addEventListener('click', (event) => {
  const button = event.target.closest('[data-tab]');
  if (!button) return;
  wantedTab = button.dataset.tab;
  refresh();
});

async function poll() {
  await refresh();
  setTimeout(poll, 250);
}
poll();
)js";

// Only the tab bar, view and status rules match the shell itself; the vbox, hbox, text, dot,
// button, check and box classes appear nowhere in the page or script, so they can only match
// markup arriving in a snapshot's html. The widget rules read custom properties such as
// --normal-bg, --pressed-padding and --mark that this sheet never sets. Where one is missing, its
// declaration falls back to the inherited or initial value. The .text rule uses pre-line, so line
// breaks in a label survive while runs of spaces collapse.
const std::string_view kViewStyle = R"css(body {
  margin: 0;
  background: #1b1b1b;
  color: #e0e0e0;
  font-family: "DejaVu Sans", sans-serif;
  font-size: 13px;
}
#tabs { display: flex; gap: 2px; padding: 4px; background: #0f0f0f; }
#tabs button { background: #262626; color: #bdbdbd; border: 1px solid #333; border-radius: 4px 4px 0 0; padding: 3px 10px; }
#tabs button.shown { background: #3a3a3a; color: #fff; }
#view { padding: 8px; }
#status { color: #ff8a80; margin: 0; padding: 0 8px; }
.vbox { display: flex; flex-direction: column; align-items: stretch; }
.hbox { display: flex; flex-direction: row; align-items: center; flex-wrap: wrap; }
.border { box-sizing: border-box; }
.text { white-space: pre-line; }
.dot { display: inline-block; border-radius: 50%; vertical-align: middle; }
.button {
  font-family: inherit;
  cursor: pointer;
  background: var(--normal-bg);
  border: var(--normal-lw) solid var(--normal-line);
  border-radius: var(--normal-radius);
  color: var(--normal-fg);
  padding: var(--padding);
}
.button:hover:not(:disabled) { background: var(--hovered-bg); border-color: var(--hovered-line); color: var(--hovered-fg); }
.button:active:not(:disabled) {
  background: var(--pressed-bg);
  border-color: var(--pressed-line);
  color: var(--pressed-fg);
  padding: var(--pressed-padding);
}
.button:disabled {
  cursor: default;
  background: var(--disabled-bg);
  border-color: var(--disabled-line);
  color: var(--disabled-fg);
}
.check {
  display: inline-flex;
  align-items: center;
  gap: 6px;
  padding: 2px 0;
  background: none;
  border: none;
  font-family: inherit;
  cursor: pointer;
}
.check:disabled { cursor: default; opacity: 0.5; }
.check .box {
  box-sizing: border-box;
  display: inline-flex;
  align-items: center;
  justify-content: center;
  font-size: 11px;
  background: var(--normal-bg);
  border: var(--normal-lw) solid var(--normal-line);
  border-radius: var(--normal-radius);
  color: var(--mark);
}
.check:hover:not(:disabled) .box { background: var(--hovered-bg); border-color: var(--hovered-line); color: var(--mark-hovered); }
.check:active:not(:disabled) .box { background: var(--pressed-bg); border-color: var(--pressed-line); }
)css";

}  // namespace host::ui
