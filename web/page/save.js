// What the page saves: WAV files of the sound window and ZIP archives of frame pictures, built
// in the page. Both are plain containers around bytes the module produced.
'use strict';
window.xkdSave = (() => {
  // A RIFF WAVE of PCM samples. `bytes` holds them as the movie does: 8-bit samples unsigned,
  // 16-bit samples signed and big-endian, which WAV stores little-endian.
  function wav(bytes, channels, sampleBytes, sampleRate) {
    const out = new DataView(new ArrayBuffer(44 + bytes.length));
    const text = (at, s) => { for (let i = 0; i < s.length; i++) out.setUint8(at + i, s.charCodeAt(i)); };
    text(0, 'RIFF');
    out.setUint32(4, 36 + bytes.length, true);
    text(8, 'WAVEfmt ');
    out.setUint32(16, 16, true);
    out.setUint16(20, 1, true);
    out.setUint16(22, channels, true);
    out.setUint32(24, sampleRate, true);
    out.setUint32(28, sampleRate * channels * sampleBytes, true);
    out.setUint16(32, channels * sampleBytes, true);
    out.setUint16(34, 8 * sampleBytes, true);
    text(36, 'data');
    out.setUint32(40, bytes.length, true);
    const data = new Uint8Array(out.buffer, 44);
    if (sampleBytes === 2) {
      for (let i = 0; i + 1 < bytes.length; i += 2) { data[i] = bytes[i + 1]; data[i + 1] = bytes[i]; }
    } else {
      data.set(bytes);
    }
    return new Blob([out.buffer], { type: 'audio/wav' });
  }

  const crcTable = (() => {
    const t = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
      t[n] = c >>> 0;
    }
    return t;
  })();
  function crc32(bytes) {
    let c = 0xFFFFFFFF;
    for (let i = 0; i < bytes.length; i++) c = crcTable[(c ^ bytes[i]) & 0xFF] ^ (c >>> 8);
    return (c ^ 0xFFFFFFFF) >>> 0;
  }

  // A ZIP archive of stored (uncompressed) entries: PNG data gains nothing from deflating again.
  // entries: [{name, bytes: Uint8Array}], names in ASCII.
  function zip(entries) {
    const parts = [];
    const directory = [];
    let offset = 0;
    for (const { name, bytes } of entries) {
      const crc = crc32(bytes);
      const local = new DataView(new ArrayBuffer(30 + name.length));
      local.setUint32(0, 0x04034B50, true);
      local.setUint16(4, 20, true);
      local.setUint16(8, 0, true);           // stored
      local.setUint16(12, 0x21, true);       // 1980-01-01: the frames have no date of their own
      local.setUint32(14, crc, true);
      local.setUint32(18, bytes.length, true);
      local.setUint32(22, bytes.length, true);
      local.setUint16(26, name.length, true);
      for (let i = 0; i < name.length; i++) local.setUint8(30 + i, name.charCodeAt(i));
      const central = new DataView(new ArrayBuffer(46 + name.length));
      central.setUint32(0, 0x02014B50, true);
      central.setUint16(4, 20, true);
      central.setUint16(6, 20, true);
      central.setUint16(14, 0x21, true);
      central.setUint32(16, crc, true);
      central.setUint32(20, bytes.length, true);
      central.setUint32(24, bytes.length, true);
      central.setUint16(28, name.length, true);
      central.setUint32(42, offset, true);
      for (let i = 0; i < name.length; i++) central.setUint8(46 + i, name.charCodeAt(i));
      parts.push(local.buffer, bytes);
      directory.push(central.buffer);
      offset += local.byteLength + bytes.length;
    }
    const directorySize = directory.reduce((n, d) => n + d.byteLength, 0);
    const end = new DataView(new ArrayBuffer(22));
    end.setUint32(0, 0x06054B50, true);
    end.setUint16(8, entries.length, true);
    end.setUint16(10, entries.length, true);
    end.setUint32(12, directorySize, true);
    end.setUint32(16, offset, true);
    return new Blob([...parts, ...directory, end.buffer], { type: 'application/zip' });
  }

  function download(blob, name) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  }

  return { wav, zip, download, crc32 };
})();
