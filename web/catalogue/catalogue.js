// The catalogue of a converted collection. `xkd collection page` writes its documents into
// catalogue/head.js and catalogue/part-NNNNN.js as calls of this script (xkdCatalogue.head, then
// xkdCatalogue.part for each part), so the page works from a web server and from disk alike: a
// page opened from disk may load scripts but not fetch files. The parts load one after the
// other; the first screen is drawn as soon as the first part is in, and only the rows in sight
// are ever drawn, so a collection of any size opens about as fast as a small one.
//
// Every text of a document (title, path, volume names) reaches the page as a text node or as an
// encoded part of an address, never as markup.
//
// An entry: [path, title, date, time, width, height, bytes, sheets, volumes]; a sheet:
// [number, frames, rate, seconds, formats], formats a sum of 1 (poster PNG), 2 (MP4), 4 (MKV)
// and 8 (sheet movie); volumes: the names of the document's volumes kept as they were under
// data/PATH/original, the first volume first ([] when they were not kept).
'use strict';
window.xkdCatalogue = (() => {
  const $ = (id) => document.getElementById(id);
  const rowHeight = 120;  // as .row in catalogue.css
  const spare = 4;        // rows drawn above and below those in sight
  const hasPoster = 1, hasMp4 = 2, hasMkv = 4;

  let head = null;
  const entries = [];
  let texts = null;  // the lower-case title and path of each entry, made at the first search
  let terms = [];    // the search's words
  let matching = null;  // the indexes of the entries the search finds; null when there is none
  let drawn = '';    // the rows drawn, so that a scroll within them draws nothing
  // What a test or a benchmark may read.
  const state = { entries: 0, parts: 0, complete: false, matching: 0, rows: 0, firstScreenMs: null,
    failedParts: [] };

  // A relative path as an address: each part encoded, so that no character of a name ('#', '?',
  // '%', ':') is read as part of the address's syntax.
  const address = (path) => path.split('/').map(encodeURIComponent).join('/');
  const folderOf = (e) => 'data/' + address(e[0]);

  function element(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function sizeText(bytes) {
    const units = ['KiB', 'MiB', 'GiB', 'TiB'];
    if (bytes < 1024) return bytes + (bytes === 1 ? ' byte' : ' bytes');
    let value = bytes / 1024;
    let unit = 0;
    while (value >= 1024 && unit < units.length - 1) { value /= 1024; unit++; }
    return (value < 10 ? value.toFixed(1) : Math.round(value)) + ' ' + units[unit];
  }

  function durationText(seconds) {
    if (seconds < 60) return seconds.toFixed(1) + ' s';
    const whole = Math.round(seconds);
    const h = Math.floor(whole / 3600);
    const m = Math.floor(whole / 60) % 60;
    const s = String(whole % 60).padStart(2, '0');
    return h > 0 ? h + ':' + String(m).padStart(2, '0') + ':' + s : m + ':' + s;
  }

  // The player's link for a sheet: the document's kept volumes, fetched by the player from the
  // page's own server (its addresses are relative to player/index.html). Each address is encoded
  // once as an address and once more as a value of the query, so that a ',' in a volume's name
  // stays inside its address and never separates two of them.
  function playerLink(e, sheet) {
    const kept = (name) => encodeURIComponent('../' + folderOf(e) + '/original/' + encodeURIComponent(name));
    const volumes = e[8];
    return 'player/index.html?src=' + kept(volumes[0]) +
      (volumes.length > 1 ? '&volumes=' + volumes.slice(1).map(kept).join(',') : '') +
      '&sheet=' + sheet[0] + '&frame=1';
  }

  function link(href, text, title) {
    const a = element('a', '', text);
    a.href = href;
    if (title) a.title = title;
    return a;
  }

  function row(index) {
    const e = entries[index];
    const [path, title, date, time, width, height, bytes, sheets, volumes] = e;
    const r = element('article', 'row');
    r.dataset.index = index;
    const posterSheet = sheets.find((s) => s[0] === 0 && s[4] & hasPoster) || sheets.find((s) => s[4] & hasPoster);
    if (posterSheet) {
      const img = element('img', 'poster');
      img.decoding = 'async';
      img.alt = '';
      img.src = folderOf(e) + '/sheet-' + posterSheet[0] + '.png';
      r.append(img);
    } else {
      r.append(element('div', 'poster none', 'no poster'));
    }
    const text = element('div', 'text');
    text.append(element('h2', title === '' ? 'title untitled' : 'title', title === '' ? 'untitled' : title));
    text.append(element('p', 'path', path));
    const seconds = sheets.reduce((sum, s) => sum + s[3], 0);
    const facts = [[date.trim(), time.trim()].filter((t) => t !== '').join(' '),
      width > 0 && height > 0 ? width + ' × ' + height : '', sizeText(bytes),
      sheets.length + (sheets.length === 1 ? ' sheet' : ' sheets'),
      sheets.length > 0 ? durationText(seconds) : ''];
    text.append(element('p', 'facts', facts.filter((f) => f !== '').join(' · ')));
    const links = element('p', 'links');
    for (const s of sheets) {
      const parts = [];
      if (head.player && volumes.length > 0 && s[1] > 0) {
        parts.push(link(playerLink(e, s), 'Play', 'Play the document as it was, in the browser'));
      }
      const movie = folderOf(e) + '/sheet-' + s[0];
      if (s[4] & hasMp4) parts.push(link(movie + '.mp4', 'MP4', 'H.264 and AAC, for any player'));
      if (s[4] & hasMkv) parts.push(link(movie + '.mkv', 'MKV', 'FFV1 and FLAC, lossless'));
      if (parts.length === 0) continue;
      if (sheets.length > 1) links.append(element('span', 'sheet', 'Sheet ' + s[0] + ':'));
      links.append(...parts);
    }
    text.append(links);
    r.append(text);
    return r;
  }

  // Draws the rows in sight, and sets the list's height to that of every row found.
  function draw() {
    const count = matching === null ? entries.length : matching.length;
    const list = $('list');
    list.style.height = count * rowHeight + 'px';
    const top = list.getBoundingClientRect().top;
    const first = Math.max(0, Math.floor(-top / rowHeight) - spare);
    const last = Math.min(count, Math.ceil((window.innerHeight - top) / rowHeight) + spare);
    const key = first + ' ' + last + ' ' + count + ' ' + terms.join(' ');
    if (key !== drawn) {
      drawn = key;
      const rows = $('rows');
      rows.style.top = first * rowHeight + 'px';
      const made = [];
      for (let i = first; i < last; i++) made.push(row(matching === null ? i : matching[i]));
      rows.replaceChildren(...made);
      state.rows = made.length;
    }
    state.matching = count;
    $('count').textContent = (matching === null ? count + (count === 1 ? ' document' : ' documents')
      : count + ' of ' + entries.length + ' documents') + (state.complete ? '' : ', loading…');
  }

  let drawPending = false;
  function drawSoon() {
    if (drawPending) return;
    drawPending = true;
    requestAnimationFrame(() => { drawPending = false; draw(); });
  }

  function markFirstScreen() {
    if (state.firstScreenMs !== null) return;
    requestAnimationFrame(() => requestAnimationFrame(() => {
      if (state.firstScreenMs === null) state.firstScreenMs = performance.now();
    }));
  }

  // The search: the entries whose title or path holds every word, whatever the case.
  function textOf(e) { return (e[1] + '\n' + e[0]).toLowerCase(); }
  function matches(i) { return terms.every((t) => texts[i].includes(t)); }

  function search(text) {
    terms = text.toLowerCase().split(/\s+/).filter((t) => t !== '');
    if (terms.length === 0) {
      matching = null;
    } else {
      if (texts === null) texts = entries.map(textOf);
      matching = [];
      for (let i = 0; i < entries.length; i++) if (matches(i)) matching.push(i);
    }
    const list = $('list');
    if (list.getBoundingClientRect().top < 0) window.scrollBy(0, list.getBoundingClientRect().top);
    draw();
  }

  function showNotice(text) {
    const n = $('notice');
    n.textContent = n.textContent === '' ? text : n.textContent + '\n' + text;
    n.hidden = false;
  }

  function plural(count, one, many) { return count + ' ' + (count === 1 ? one : many); }

  function acceptHead(h) {
    head = h;
    const said = [plural(h.entries, 'document', 'documents') + ' of ' + h.planned + ' in the plan ' +
      (h.entries === 1 ? 'is' : 'are') + ' converted'];
    if (h.failed > 0) said.push(h.failed + ' failed');
    if (h.waiting > 0) said.push(h.waiting + ' not yet converted');
    $('summary').textContent = said.join('; ') + '. Page made ' + h.made + ' by xkd ' + h.xkd + '.';
    if (!h.player) {
      showNotice('The browser player was not found when this page was made, so the documents ' +
        'cannot be played here. Make the page again with: xkd collection page OUT --player DIR ' +
        '(DIR: the folder scripts/build-web writes).');
    } else if (location.protocol === 'file:') {
      showNotice('This page is opened from disk: the catalogue works, but the player cannot fetch ' +
        'documents from disk. To play them, serve this folder with any web server (for example ' +
        'python3 -m http.server in it, then http://localhost:8000/index.html), or open ' +
        'player/xkd-player.html and pick a document\'s files in its folder data/…/original.');
    }
    const input = $('search');
    let timer = null;
    input.addEventListener('input', () => {
      clearTimeout(timer);
      timer = setTimeout(() => search(input.value), 60);
    });
    input.disabled = false;
    window.addEventListener('scroll', drawSoon, { passive: true });
    window.addEventListener('resize', drawSoon);
    if (h.parts === 0) {
      state.complete = true;
      $('count').textContent = '';
      if (h.entries === 0) showNotice('No document of the collection is converted yet.');
      markFirstScreen();
      return;
    }
    for (let k = 0; k < h.parts; k++) {
      const s = document.createElement('script');
      s.src = 'catalogue/part-' + String(k).padStart(5, '0') + '.js?v=' + encodeURIComponent(h.generation);
      s.async = false;  // run in order, each as soon as it and those before it are in
      s.onerror = () => {
        state.failedParts.push(k);
        checkComplete();
        draw();
        showNotice('Part ' + k + ' of the catalogue (' + s.src.split('?')[0] + ') could not be loaded: ' +
          'the page shows the documents of the other parts.');
      };
      document.head.append(s);
    }
  }

  function checkComplete() {
    state.complete = state.parts + state.failedParts.length === head.parts;
  }

  // Part k (from 0) of the entries, in the plan's order.
  function acceptPart(k, list) {
    if (head === null) return;
    const from = entries.length;
    for (const e of list) entries.push(e);
    state.parts++;
    state.entries = entries.length;
    if (texts !== null) {
      for (let i = from; i < entries.length; i++) texts.push(textOf(entries[i]));
    }
    if (matching !== null) {
      for (let i = from; i < entries.length; i++) if (matches(i)) matching.push(i);
    }
    checkComplete();
    draw();
    markFirstScreen();
  }

  return { head: acceptHead, part: acceptPart, state, search };
})();
