// tavik in a web page: the viewer's core and the web platform as one
// WebAssembly module (inlined below by the build), run once per picture in
// an instance of its own. The module waits for keys and for Enter through
// JavaScript Promise Integration: an import that returns a promise suspends
// the module until it settles, so that the page stays alive while a picture
// is drawn.
//
// tavik.run({name, bytes, args, input}) runs the viewer as the command line
// runs it; the page's controls use the same run with live keys and a canvas.
// Standard error holds what the Linux program says there about the host
// options and the picture file, where a command line makes no sense in the
// page's words.
"use strict";

const tavik = (() => {
  const columns = 720;
  const lines = 348;
  const frameTime = 16;  // milliseconds of work between repaints and looks at the keys
  // Row ends between looks at the clock, which costs more than all the rest
  // of a row end's question (on a 4000 x 3000 photo, 3% of the run when
  // asked at every row end); a row takes well under a millisecond.
  const rowEndsPerClockLook = 16;

  const moduleHex = "@TAVIK_MODULE_HEX@";
  let compiled = null;

  function moduleBytes() {
    const bytes = new Uint8Array(moduleHex.length / 2);
    for (let i = 0; i < bytes.length; ++i)
      bytes[i] = parseInt(moduleHex.substr(2 * i, 2), 16);
    return bytes;
  }

  // The module is compiled once, as soon as the page has it.
  function compile() {
    if (compiled === null && supported())
      compiled = WebAssembly.compile(moduleBytes());
    return compiled;
  }

  function supported() {
    return typeof WebAssembly === "object" && typeof WebAssembly.Suspending === "function" &&
      typeof WebAssembly.promising === "function";
  }

  // The end of a run, thrown by the exit import through the module's frames.
  class RunEnd {
    constructor(status) { this.status = status; }
  }

  function asBytes(value, what) {
    if (value === undefined || value === null)
      return new Uint8Array(0);
    if (value instanceof Uint8Array)
      return value;
    if (value instanceof ArrayBuffer || ArrayBuffer.isView(value))
      return new Uint8Array(value.buffer ?? value, value.byteOffset ?? 0, value.byteLength);
    if (typeof value === "string")
      return new TextEncoder().encode(value);
    throw new TypeError(`tavik.run: ${what} must be a Uint8Array`);
  }

  // Bytes collected from many writes.
  class ByteSink {
    constructor() { this.parts = []; this.length = 0; }
    push(bytes) { this.parts.push(bytes); this.length += bytes.length; }
    bytes() {
      const all = new Uint8Array(this.length);
      let at = 0;
      for (const p of this.parts) { all.set(p, at); at += p.length; }
      return all;
    }
  }

  // Lets the browser run its other tasks (keys, painting) and comes back
  // at once: a message to ourselves, which no timer clamp delays.
  function yieldToBrowser() {
    return new Promise(resolve => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => { channel.port1.close(); resolve(); };
      channel.port2.postMessage(0);
    });
  }

  // One run of the viewer. request: {name, bytes, args, input, unreadable}
  // as for tavik.run. live (for the page): {keyWaiting(): bool, takeKey(): byte,
  // waitForEnter(): Promise of a byte, frame(canvas pixels or null),
  // output(bytes), error(bytes), cancelled(): bool}; without it standard
  // input is request.input. A cancelled run's Promise gives null.
  async function runViewer(request, live) {
    if (!supported())
      throw new Error("tavik: this browser has no JavaScript Promise Integration (WebAssembly.Suspending)");
    const encoder = new TextEncoder();
    const name = encoder.encode(String(request.name ?? ""));
    const file = asBytes(request.bytes, "bytes");
    const input = asBytes(request.input, "input");
    const args = (request.args ?? [String(request.name ?? "")]).map(String);
    if (args.some(a => a.includes("\0")))
      throw new RangeError("tavik.run: an argument holds a zero character, which no command line can");

    let memory = null;
    let exports = null;
    let filePosition = 0;
    let inputPosition = 0;
    let lastYield = performance.now();
    let rowEndsToClockLook = rowEndsPerClockLook;
    let ended = "end of file";  // how the run ended, as far as the page can tell
    const output = new ByteSink();
    const errors = new ByteSink();

    const view = (pointer, count) => new Uint8Array(memory.buffer, pointer, count);
    const text = pointer => {
      const m = new Uint8Array(memory.buffer);
      let end = pointer;
      while (m[end] !== 0) ++end;
      return m.subarray(pointer, end);
    };
    const isName = pointer => {
      const t = text(pointer);
      return t.length === name.length && t.every((b, i) => b === name[i]);
    };
    const cancelled = () => live && live.cancelled();
    const canvas = () => {
      const pointer = exports.tavik_canvas();
      return pointer === 0 ? null : new Uint8ClampedArray(memory.buffer, pointer, columns * lines * 4);
    };
    const keyWaiting = () => live ? live.keyWaiting() : inputPosition < input.length;

    const imports = {
      tavik: {
        open_file(pointer) {
          if (!isName(pointer))
            return -1;
          if (request.unreadable)
            return -2;
          filePosition = 0;
          return 0;
        },
        read_file(destination, capacity) {
          const n = Math.min(capacity, file.length - filePosition);
          view(destination, n).set(file.subarray(filePosition, filePosition + n));
          filePosition += n;
          return n;
        },
        file_header(pointer, destination, count) {
          if (!isName(pointer))
            return 0;
          const n = Math.min(count, file.length);
          view(destination, n).set(file.subarray(0, n));
          return n;
        },
        write_output(pointer, count) {
          const bytes = view(pointer, count).slice();
          output.push(bytes);
          if (live)
            live.output(bytes);
        },
        write_error(pointer, count) {
          const bytes = view(pointer, count).slice();
          errors.push(bytes);
          if (live)
            live.error(bytes);
        },
        // The next byte of standard input: the character the terminator
        // waits for (at_terminator 1), or one of the line that names the
        // file when the arguments give none (the page always names it).
        read_input: new WebAssembly.Suspending(async atTerminator => {
          if (atTerminator)
            ended = "terminator";
          if (!live)
            return inputPosition < input.length ? input[inputPosition++] : -1;
          if (!atTerminator)
            return -1;
          if (live.keyWaiting())
            return live.takeKey();
          live.frame(canvas());
          const byte = await live.waitForEnter();
          if (cancelled())
            throw new RunEnd(null);
          return byte;
        }),
        // At every image row end: whether a key waits, or (2) that the page
        // is to have its turn first, once frameTime has passed since its
        // last (the clock looked at every rowEndsPerClockLook row ends).
        input_waiting() {
          if (--rowEndsToClockLook === 0) {
            rowEndsToClockLook = rowEndsPerClockLook;
            if (performance.now() - lastYield >= frameTime)
              return 2;
          }
          if (!keyWaiting())
            return 0;
          ended = "key";
          return 1;
        },
        // The page's turn: the screen repainted, keys let in.
        pause: new WebAssembly.Suspending(async () => {
          if (live)
            live.frame(canvas());
          await yieldToBrowser();
          lastYield = performance.now();
          if (cancelled())
            throw new RunEnd(null);
        }),
        exit(status) {
          if (status !== 0)
            ended = status === 2 ? "host option" : "abort";
          throw new RunEnd(status);
        },
      },
    };

    compile();
    const instance = await WebAssembly.instantiate(await compiled, imports);
    exports = instance.exports;
    memory = exports.memory;

    // The argument list, each argument followed by a zero byte.
    const list = ["tavik", ...args].map(a => encoder.encode(a));
    const size = list.reduce((n, a) => n + a.length + 1, 0);
    if (size > exports.tavik_arguments_size() || list.length > 1000)
      throw new RangeError("tavik.run: the arguments are too long");
    const area = view(exports.tavik_arguments(), size);
    let at = 0;
    for (const a of list) {
      area.set(a, at);
      area[at + a.length] = 0;
      at += a.length + 1;
    }

    let status;
    try {
      status = await WebAssembly.promising(exports.tavik_main)(list.length);
    } catch (e) {
      if (!(e instanceof RunEnd))
        throw e;
      status = e.status;
    }
    if (status === null)
      return null;  // cancelled by the page
    const shot = exports.tavik_screenshot();
    // The extension blocks that --gif89a skipped: [label, count] pairs.
    const skipped = [];
    const counts = new Uint16Array(memory.buffer, exports.tavik_extensions_skipped(), 256);
    counts.forEach((count, label) => { if (count !== 0) skipped.push([label, count]); });
    const factor = axis => {
      const f = exports.tavik_factor(axis);
      return Number.isNaN(f) ? null : f;
    };
    return {
      status,
      output: output.bytes(),
      screen: shot === 0 ? null : view(shot, columns * lines).slice(),
      errors: errors.bytes(),
      ended,
      skipped,
      factors: {x: factor(0), y: factor(1)},
    };
  }

  // The screenshot as a PNG file: one bit a pixel, 1 lit (white), and the
  // pixel shape of a 720 x 348 picture on a 4:3 screen (pHYs 45 : 29, as
  // 3 x 720 : 4 x 348).
  async function screenPng(screen) {
    const rowBytes = columns / 8;
    const raw = new Uint8Array((rowBytes + 1) * lines);
    for (let y = 0; y < lines; ++y) {
      const row = y * (rowBytes + 1);  // filter byte 0: none
      for (let x = 0; x < columns; ++x)
        if (screen[y * columns + x])
          raw[row + 1 + (x >> 3)] |= 0x80 >> (x & 7);
    }
    const zlib = new Uint8Array(await new Response(
      new Blob([raw]).stream().pipeThrough(new CompressionStream("deflate"))).arrayBuffer());
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) {
      let c = n;
      for (let k = 0; k < 8; ++k)
        c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c >>> 0;
    }
    const chunks = [];
    const chunk = (type, data) => {
      const b = new Uint8Array(12 + data.length);
      const d = new DataView(b.buffer);
      d.setUint32(0, data.length);
      for (let i = 0; i < 4; ++i) b[4 + i] = type.charCodeAt(i);
      b.set(data, 8);
      let crc = 0xFFFFFFFF;
      for (let i = 4; i < 8 + data.length; ++i)
        crc = table[(crc ^ b[i]) & 0xFF] ^ (crc >>> 8);
      d.setUint32(8 + data.length, (crc ^ 0xFFFFFFFF) >>> 0);
      chunks.push(b);
    };
    const header = new Uint8Array(13);
    const h = new DataView(header.buffer);
    h.setUint32(0, columns);
    h.setUint32(4, lines);
    header[8] = 1;  // bit depth; colour type 0 (grey), deflate, no filter set, no interlace
    chunk("IHDR", header);
    const physical = new Uint8Array(9);
    const p = new DataView(physical.buffer);
    p.setUint32(0, 45);
    p.setUint32(4, 29);
    chunk("pHYs", physical);  // unit 0: a ratio only
    chunk("IDAT", zlib);
    chunk("IEND", new Uint8Array(0));
    return new Blob([new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]), ...chunks], {type: "image/png"});
  }

  compile();

  return {
    columns,
    lines,
    supported,
    // Runs the viewer: name, the picture's name; bytes, its Uint8Array;
    // args, the arguments as the command line has them (default: the name);
    // input, standard input's bytes (a byte waiting at a row end ends the
    // drawing); unreadable, true where the picture could not be read (its
    // open fails). A Promise of {status, output, screen, errors, ended,
    // skipped, factors: {x, y}, each null where the axis was not scaled}.
    run: request => runViewer(request ?? {}, null),
    runLive: runViewer,
    screenPng,
  };
})();
