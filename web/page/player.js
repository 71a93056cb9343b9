// The player page. The module (xkd.js) reads the documents and composes the frames with the
// plug-in's own code; this script only moves files into the module, paints the frames it hands
// back, keeps the clock and plays the sound window through Web Audio.
//
// Time is the movie's: a frame lasts 600 / rate units of 1/600 s (integer division), frame f
// starts at f × that, and the sound window starts at the time the module gives, so the page
// shows and sounds each frame when the sheet's movie does.
//
// URL form: index.html?src=URL&sheet=N&frame=K[&volumes=URL2,URL3][&bare=1] opens the document
// at URL (sheet N counted from 0 as the tool counts sheets, frame K from 1 as the counter counts)
// paused at that frame. The title becomes "xkd ready" once the frame is drawn, or
// "xkd error: " and the error.
//
// The page says what the tool says of the same document, in the tool's words without its
// "xkd SUB: ": a warning for each part the load left out ("warning: volume WALK.2 of WALK.KD is
// missing; ..."), which does not stop the frame being drawn, and the error that does. A document
// is named as the user named it: the file's name, or the address as the link wrote it.
'use strict';
(() => {
  const $ = (id) => document.getElementById(id);
  const params = new URLSearchParams(location.search);
  const bare = params.get('bare') === '1';
  if (bare) document.documentElement.classList.add('bare');

  const folder = '/files';
  const unitsPerSecond = 600;
  const canvas = $('screen');
  const context = canvas.getContext('2d');

  let xkd = null;       // the module and its calls
  let doc = null;       // the loaded document: {header, sheets, width, height, written}
  let sheet = null;     // the selected sheet, as the module describes it
  let frame = 0;        // the frame shown, from 0
  let playing = null;   // while playing: {frame, units, clock}
  let audio = null;     // the AudioContext, made at the first play
  let soundBuffer = null;
  let soundSource = null;
  let warnings = [];    // what the load of the document shown left out
  let errorShown = '';  // the error shown under them
  // What a test or a benchmark may read: the sound scheduled at the last play, and when the
  // module had started, the URL's files had arrived, the document was loaded and the first frame
  // was drawn (ms since the navigation started).
  const exposed = window.xkdPlayer = { started: false, schedule: null, firstFrameMs: null, marks: {} };
  const mark = (name) => { if (!(name in exposed.marks)) exposed.marks[name] = performance.now(); };

  function showStatus(text) { $('status').textContent = text; }
  // The plug-in's report is a script command, answer KIND TEXT titled "TITLE CODE" (ask for a
  // question); a person reads it as the tool shows it: "KIND CODE: TEXT".
  function hostReport(report) {
    const command = ['answer ', 'ask '].find((c) => report.startsWith(c));
    if (command === undefined) return report;
    const kindEnd = report.indexOf(' ', command.length);
    if (kindEnd < 0) return report;
    const kind = report.slice(command.length, kindEnd);
    let text = report.slice(kindEnd + 1);
    let code = '';
    const titled = ' titled "';
    const title = text.lastIndexOf(titled);
    if (title >= 0 && text.endsWith('"')) {
      const found = /-?[0-9]+$/.exec(text.slice(title + titled.length, -1));
      if (found !== null) code = found[0];
      text = text.slice(0, title);
    }
    return kind + (code === '' ? '' : ' ' + code) + ': ' + text;
  }

  // The warnings of the document shown, then the error, if any, that stopped it.
  function showReport(error) {
    const text = error ? hostReport(error) : '';
    errorShown = text;
    const lines = warnings.map((w) => 'warning: ' + w).concat(text === '' ? [] : [text]);
    $('report').hidden = lines.length === 0;
    $('report').textContent = lines.join('\n');
    $('report').classList.toggle('warning', text === '');
    if (text !== '') document.title = 'xkd error: ' + text;
  }

  // ---------------------------------------------------------------------------------------
  // The module

  function bind(module) {
    const call = (name, result, args) => module.cwrap(name, result, args);
    const json = (f) => (...a) => { const p = f(...a); return p === 0 ? null : JSON.parse(module.UTF8ToString(p)); };
    return {
      module,
      start: call('xkdStart', 'number', ['number']),
      report: call('xkdReport', 'string', []),
      header: json(call('xkdHeader', 'number', ['string'])),
      load: call('xkdLoad', 'number', ['string']),
      missingParts: json(call('xkdMissingParts', 'number', ['string'])),
      sheetRefusal: call('xkdSheetRefusal', 'string', ['string', 'number']),
      memoryBudget: call('xkdMemoryBudget', 'number', []),
      document: json(call('xkdDocument', 'number', [])),
      selectSheet: json(call('xkdSelectSheet', 'number', ['number'])),
      soundBytes: call('xkdSoundBytes', 'number', []),
      frame: call('xkdFrame', 'number', ['number']),
    };
  }

  // Puts the files into the module's folder, in place of the ones before. files: [{name, bytes}]
  function placeFiles(files) {
    const fs = xkd.module.FS;
    try { for (const name of fs.readdir(folder)) if (name !== '.' && name !== '..') fs.unlink(folder + '/' + name); }
    catch (e) { fs.mkdir(folder); }
    for (const f of files) fs.writeFile(folder + '/' + f.name, f.bytes);
  }

  // The first volume among the files: the one whose header reads. A continuing volume starts
  // with a chunk, which can look like a header, so of several the shortest name (WALK.KD before
  // WALK.2, a volume's name being the document's up to its first '.' and a number) is taken.
  function firstVolume(files, preferred) {
    if (preferred) return preferred;
    const readable = files.filter((f) => xkd.header(folder + '/' + f.name) !== null);
    const pool = readable.length ? readable : files;
    return pool.slice().sort((a, b) => a.name.length - b.name.length || (a.name < b.name ? -1 : 1))[0].name;
  }

  // Loads the document whose first volume is `name` in the folder, named `written` in what the
  // page says of it (by default the first volume's name); the report on a failure.
  function openDocument(files, preferred, written) {
    stop();
    closeSheet();
    doc = null;
    warnings = [];
    showReport('');
    document.title = 'xkd';
    placeFiles(files);
    const name = firstVolume(files, preferred);
    const path = folder + '/' + name;
    const header = xkd.header(path);
    if (header === null) return fail(xkd.report());
    if (xkd.load(path) !== 0) return fail(xkd.report());
    mark('loaded');
    // A volume that cannot be opened, a file cut short, or a part that memory or the picture
    // store cannot hold ends or thins the document; what was read is kept, and the page warns
    // of what was not, as the tool does (the report the load left in the module is the plug-in's
    // to its host, which the tool does not show either).
    doc = Object.assign(xkd.document(), { header, written: written || name });
    warnings = xkd.missingParts(doc.written);
    showReport('');
    showDocument();
    return true;
  }

  // Hides and disables the controls until a sheet is shown again, so that none of them acts on
  // a sheet that is gone.
  function closeSheet() {
    sheet = null;
    soundBuffer = null;
    $('stage').hidden = $('controls').hidden = true;
    for (const c of $('controls').querySelectorAll('button, input')) c.disabled = true;
  }

  function fail(text) {
    stop();
    closeSheet();
    doc = null;
    $('document').hidden = true;
    showReport(text);
    return false;
  }

  // ---------------------------------------------------------------------------------------
  // The document and its sheets

  function showDocument() {
    const h = doc.header;
    const rows = [['File', h.file], ['Title', h.title],
      ['Size', h.width ? h.width + ' × ' + h.height + ' (display mode ' + h.mode + ')' : 'display mode ' + h.mode],
      ['Date', h.date], ['Time', h.time],
      ['Counts', h.pictures + ' pictures, ' + h.sheets + ' sheets, ' + h.sounds + ' sounds']];
    const dl = $('header');
    dl.replaceChildren();
    for (const [k, v] of rows) {
      const dt = document.createElement('dt');
      const dd = document.createElement('dd');
      dt.textContent = k;
      dd.textContent = v;
      dl.append(dt, dd);
    }
    const nav = $('sheets');
    nav.replaceChildren();
    doc.sheets.forEach((s, n) => {
      if (s === null) return;
      const b = document.createElement('button');
      b.textContent = 'Sheet ' + n + ': ' + s.frames + ' frames at ' + s.rate + ' per second';
      b.disabled = !s.playable;
      b.dataset.sheet = n;
      b.addEventListener('click', () => selectSheet(n, 0));
      nav.append(b);
    });
    $('document').hidden = false;
    canvas.width = doc.width;
    canvas.height = doc.height;
    fitCanvas();
  }

  // The largest whole factor at which the frame fits the window below what comes before it,
  // with room for the controls under it (at least 1).
  function fitCanvas() {
    if (!doc) return;
    let scale = 1;
    if (!bare) {
      const stage = $('stage');
      const hidden = stage.hidden;
      stage.hidden = false;
      const top = stage.getBoundingClientRect().top + window.scrollY;
      stage.hidden = hidden;
      const width = document.documentElement.clientWidth - 48;
      const height = window.innerHeight - top - 64;
      scale = Math.max(1, Math.min(Math.floor(width / doc.width), Math.floor(height / doc.height)));
    }
    canvas.style.width = doc.width * scale + 'px';
    canvas.style.height = doc.height * scale + 'px';
  }

  function selectSheet(n, first) {
    stop();
    const refusal = xkd.sheetRefusal(doc.written, n);
    if (refusal !== '') return fail(refusal);
    sheet = xkd.selectSheet(n);
    soundBuffer = null;
    for (const b of $('sheets').children) b.setAttribute('aria-pressed', String(Number(b.dataset.sheet) === n));
    $('seek').max = sheet.frames;
    $('stage').hidden = $('controls').hidden = false;
    for (const c of $('controls').querySelectorAll('button, input')) c.disabled = false;
    $('save-sound').disabled = sheet.soundLength === 0;
    fitCanvas();
    show(Math.min(Math.max(first, 0), sheet.frames - 1));
    return true;
  }

  function show(f) {
    frame = f;
    const pixels = xkd.frame(f);
    const bytes = new Uint8ClampedArray(xkd.module.HEAPU8.buffer, pixels, doc.width * doc.height * 4);
    context.putImageData(new ImageData(new Uint8ClampedArray(bytes), doc.width, doc.height), 0, 0);
    $('counter').textContent = (f + 1) + ' / ' + sheet.frames;
    $('seek').value = f + 1;
    mark('frame');
    if (exposed.firstFrameMs === null) exposed.firstFrameMs = exposed.marks.frame;
  }

  // ---------------------------------------------------------------------------------------
  // Sound: the window's samples as the movie holds them, 8-bit unsigned or 16-bit big-endian
  // signed, interleaved, become an AudioBuffer at the clip's own rate.

  function soundSamples() {
    const length = sheet.soundLength;
    const bytes = xkd.module.HEAPU8.subarray(xkd.soundBytes(), xkd.soundBytes() + length);
    const frameBytes = sheet.channels * sheet.sampleBytes;
    const count = Math.floor(length / frameBytes);
    const channels = [];
    for (let c = 0; c < sheet.channels; c++) {
      const out = new Float32Array(count);
      for (let i = 0; i < count; i++) {
        const at = i * frameBytes + c * sheet.sampleBytes;
        out[i] = sheet.sampleBytes === 1 ? (bytes[at] - 128) / 128
          : ((bytes[at] << 24 >> 16) | bytes[at + 1]) / 32768;
      }
      channels.push(out);
    }
    return channels;
  }

  function soundBufferFor() {
    if (soundBuffer === null && sheet.soundLength > 0) {
      const channels = soundSamples();
      if (channels[0].length > 0) {
        soundBuffer = audio.createBuffer(channels.length, channels[0].length, sheet.sampleRate);
        channels.forEach((data, c) => soundBuffer.copyToChannel(data, c));
      }
    }
    return soundBuffer;
  }

  // Starts the window so that its first sample plays at the movie time `soundStart`, the clock
  // standing at movie time `units` now.
  function startSound(units, now) {
    const buffer = soundBufferFor();
    exposed.schedule = null;
    if (buffer === null) return;
    const lead = (sheet.soundStart - units) / unitsPerSecond;
    const offset = Math.max(0, -lead);
    if (offset >= buffer.duration) return;
    soundSource = audio.createBufferSource();
    soundSource.buffer = buffer;
    soundSource.connect(audio.destination);
    soundSource.start(now + Math.max(0, lead), offset);
    exposed.schedule = { fromFrame: frame + 1, soundFrame: sheet.soundFrame, soundStart: sheet.soundStart,
      when: Math.max(0, lead), offset, buffer };
  }

  function stopSound() {
    if (soundSource) { try { soundSource.stop(); } catch (e) { /* never started */ } soundSource.disconnect(); }
    soundSource = null;
  }

  // ---------------------------------------------------------------------------------------
  // The clock

  function clockNow() { return audio.currentTime; }

  function play() {
    if (!sheet || playing) return;
    if (!audio) audio = new (window.AudioContext || window.webkitAudioContext)();
    if (audio.state === 'suspended') audio.resume();
    if (frame === sheet.frames - 1) show(0);
    const units = frame * sheet.frameDuration;
    playing = { units, clock: clockNow() };
    startSound(units, playing.clock);
    $('play').textContent = 'Pause';
    requestAnimationFrame(tick);
  }

  function stop() {
    if (!playing) return;
    playing = null;
    stopSound();
    $('play').textContent = 'Play';
  }

  function tick() {
    if (!playing) return;
    const units = playing.units + (clockNow() - playing.clock) * unitsPerSecond;
    const end = sheet.frames * sheet.frameDuration;
    if (units >= end) {
      if ($('loop').checked) {
        stopSound();
        show(0);
        playing = { units: 0, clock: clockNow() };
        startSound(0, playing.clock);
      } else {
        stop();
        return;
      }
    } else {
      const f = sheet.frameDuration > 0 ? Math.floor(units / sheet.frameDuration) : 0;
      if (f !== frame) show(f);
    }
    requestAnimationFrame(tick);
  }

  function seek(f) {
    if (!sheet) return;
    const was = playing !== null;
    stop();
    show(Math.min(Math.max(f, 0), sheet.frames - 1));
    if (was) play();
  }

  // ---------------------------------------------------------------------------------------
  // Saving

  function framePng(f) {
    const pixels = xkd.frame(f);
    const bytes = new Uint8ClampedArray(xkd.module.HEAPU8.buffer, pixels, doc.width * doc.height * 4);
    const c = document.createElement('canvas');
    c.width = doc.width;
    c.height = doc.height;
    c.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(bytes), doc.width, doc.height), 0, 0);
    return new Promise((resolve) => c.toBlob(resolve, 'image/png'));
  }

  const frameName = (f) => 'frame-' + String(f + 1).padStart(4, '0') + '.png';

  async function saveFrame() {
    if (!sheet) return;
    xkdSave.download(await framePng(frame), frameName(frame));
  }

  async function framesZip() {
    if (!sheet) throw new Error('no sheet is shown');
    const shown = sheet;
    const entries = [];
    for (let f = 0; f < shown.frames; f++) {
      // Another document or sheet opened meanwhile ends the archive: its frames are not these.
      if (sheet !== shown) throw new Error('the sheet changed while its frames were saved');
      showStatus('Frame ' + (f + 1) + ' of ' + shown.frames + ' saved');
      entries.push({ name: frameName(f), bytes: new Uint8Array(await (await framePng(f)).arrayBuffer()) });
    }
    showStatus('');
    return xkdSave.zip(entries);
  }

  async function saveFrames() {
    if (!sheet) return;
    const name = (doc.header.file.split('.')[0] || 'sheet') + '-sheet' + sheet.sheet + '.zip';
    try {
      xkdSave.download(await framesZip(), name);
    } catch (e) {
      showStatus(String(e.message || e));
    }
  }

  function soundWav() {
    if (!sheet) throw new Error('no sheet is shown');
    const bytes = xkd.module.HEAPU8.slice(xkd.soundBytes(), xkd.soundBytes() + sheet.soundLength);
    return xkdSave.wav(bytes, sheet.channels, sheet.sampleBytes, sheet.sampleRate);
  }

  function saveSound() {
    if (sheet && sheet.soundLength > 0) xkdSave.download(soundWav(), (doc.header.file.split('.')[0] || 'sheet') + '-sheet' + sheet.sheet + '.wav');
  }

  exposed.soundWav = async () => soundWav().arrayBuffer();
  exposed.framesZip = async () => (await framesZip()).arrayBuffer();
  exposed.play = play;
  exposed.stop = stop;

  // ---------------------------------------------------------------------------------------
  // Controls

  function wireControls() {
    $('play').addEventListener('click', () => (playing ? stop() : play()));
    $('back').addEventListener('click', () => seek(frame - 1));
    $('forward').addEventListener('click', () => seek(frame + 1));
    $('seek').addEventListener('input', (e) => seek(Number(e.target.value) - 1));
    $('save-frame').addEventListener('click', saveFrame);
    $('save-frames').addEventListener('click', saveFrames);
    $('save-sound').addEventListener('click', saveSound);
    document.addEventListener('keydown', (e) => {
      if (!sheet || e.target.tagName === 'INPUT' && e.target.type !== 'range' && e.target.type !== 'checkbox') return;
      const keys = {
        ' ': () => (playing ? stop() : play()),
        ArrowLeft: () => seek(frame - 1), ',': () => seek(frame - 1),
        ArrowRight: () => seek(frame + 1), '.': () => seek(frame + 1),
        Home: () => seek(0), End: () => seek(sheet.frames - 1),
        l: () => { $('loop').checked = !$('loop').checked; },
        p: saveFrame, w: saveSound,
      };
      const action = keys[e.key];
      if (action) { e.preventDefault(); action(); }
    });
    window.addEventListener('resize', fitCanvas);

    const readAll = (list) => Promise.all([...list].map(async (f) => {
      try {
        return { name: f.name, bytes: new Uint8Array(await f.arrayBuffer()) };
      } catch (e) {
        throw new Error(f.name + ' cannot be read: ' + (e.message || e));
      }
    }));
    // The first sheet that can be played; without one, why the first sheet cannot be, as the
    // tool says it of sheet 0 when the document has none.
    const openList = async (list) => {
      if (!list.length || !xkd) return;
      if (!openDocument(await readAll(list))) return;
      const first = doc.sheets.findIndex((s) => s && s.playable);
      if (first >= 0) {
        selectSheet(first, 0);
        titleReadyOnceDrawn();
        return;
      }
      const present = doc.sheets.findIndex((s) => s);
      showReport(xkd.sheetRefusal(doc.written, present >= 0 ? present : 0));
    };
    const openListed = (list) => openList(list).catch((e) => fail(String(e.message || e)));
    $('files').addEventListener('change', (e) => openListed(e.target.files));
    document.addEventListener('dragover', (e) => { e.preventDefault(); document.body.classList.add('dragging'); });
    document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
    document.addEventListener('drop', (e) => {
      e.preventDefault();
      document.body.classList.remove('dragging');
      openListed(e.dataTransfer.files);
    });
  }

  // ---------------------------------------------------------------------------------------
  // The URL form

  // The file at an address, as {name, bytes}; a failure is an error that names the address as
  // the link wrote it.
  async function fetchFile(url) {
    if (url === '') throw new Error('src is empty: the link names no document');
    let address;
    let name;
    try {
      address = new URL(url, location.href);
      name = decodeURIComponent(address.pathname.split('/').pop());
    } catch (e) {
      throw new Error(url + ': not an address of a file');
    }
    if (name === '') throw new Error(url + ': the address names a folder, not a file');
    // The module's folder holds files by their plain names.
    if (name === '.' || name === '..' || name.includes('/')) {
      throw new Error(url + ': the file name ' + name + ' cannot be used');
    }
    let response;
    let bytes;
    try {
      // Revalidated, so that a document changed on the server is not played from the cache.
      response = await fetch(address, { cache: 'no-cache' });
      if (response.ok) bytes = new Uint8Array(await response.arrayBuffer());
    } catch (e) {
      throw new Error(url + ': cannot be fetched (' + (e.message || e) + ')');
    }
    if (!response.ok) throw new Error(url + ': ' + response.status + ' ' + response.statusText);
    return { name, bytes };
  }

  // "xkd ready" once the frame is on the screen, not merely in the canvas, unless an error is
  // shown by then.
  function titleReadyOnceDrawn() {
    requestAnimationFrame(() => requestAnimationFrame(() => {
      if (sheet && errorShown === '') document.title = 'xkd ready';
    }));
  }

  async function openFromUrl() {
    const src = params.get('src');
    const volumes = (params.get('volumes') || '').split(',').filter((v) => v !== '');
    let files;
    try {
      files = await Promise.all([src, ...volumes].map(fetchFile));
    } catch (e) {
      return fail(String(e.message || e));
    }
    mark('fetched');
    if (!openDocument(files, files[0].name, src)) return;
    const n = Number(params.get('sheet') || 0);
    const k = Number(params.get('frame') || 1);
    if (!Number.isInteger(n) || !Number.isInteger(k)) return fail('sheet and frame are whole numbers');
    if (!selectSheet(n, 0)) return;
    if (k < 1 || k > sheet.frames) return fail('sheet ' + n + ' has no frame ' + k + ' (it has ' + sheet.frames + ')');
    show(k - 1);
    if (bare) {
      document.documentElement.style.width = document.body.style.width = doc.width + 'px';
      document.documentElement.style.height = document.body.style.height = doc.height + 'px';
    }
    titleReadyOnceDrawn();
  }

  closeSheet();
  wireControls();
  createXkd().then((module) => {
    xkd = bind(module);
    if (xkd.start('E'.charCodeAt(0)) !== 0) return fail(xkd.report() || 'the message catalogue could not be read');
    exposed.started = true;
    exposed.memoryBudget = xkd.memoryBudget();
    mark('module');
    if (params.has('src')) return openFromUrl().catch((e) => fail(String(e.message || e)));
  }, (e) => fail('the module could not be started: ' + e));
})();
