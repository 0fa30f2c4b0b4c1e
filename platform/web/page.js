// The page's controls around tavik.runLive: the picture chosen, dropped or
// taken from the samples; the switches as controls; the card's screen in the
// canvas, repainted at most once a frame while the picture is drawn and sharp
// at any size; the printed text and the notes; keys pressed on the screen,
// Stop, and Enter at the end; the state announced as it changes, the screen's
// text alternative, and the screenshot as PNG.
"use strict";

(() => {
  const $ = id => document.getElementById(id);
  const screen = $("screen");
  const columns = tavik.columns;
  const lines = tavik.lines;

  // The samples, as the build wrote them into this script: name, hexadecimal.
  const samples = {@TAVIK_SAMPLES@};

  // Keys that send no byte to a terminal on their own, and Tab, which moves
  // the focus.
  const silentKeys = new Set(["Shift", "Control", "Alt", "AltGraph", "Meta", "OS", "CapsLock", "NumLock",
                              "ScrollLock", "Fn", "FnLock", "Hyper", "Super", "Symbol", "SymbolLock", "Dead",
                              "Unidentified", "Process", "Tab"]);

  let picture = null;  // {name, bytes} (bytes null: the file could not be read)
  let current = null;  // the run in progress
  let shown = null;    // the last run's screen, for Save PNG
  let runs = 0;        // runs started, in the state line's data-run (scripts can tell runs apart)

  const explanations = {
    "terminator": "the file's terminator, then Enter",
    "key": "a key or Stop ended the drawing",
    "abort": "an abort message",
    "end of file": "the file ended without a terminator",
    "host option": "a host option was wrong",
  };

  // ---- the screen ----

  // The card's picture as last painted, 720 x 348 canvas pixels; the screen
  // shows it. Where the screen gives each card pixel at least one pixel of
  // its own, the canvas keeps the card's 720 x 348 and the browser enlarges
  // it pixelated. Where it gives less, the canvas takes the screen's own
  // pixels and each is the average of the card pixels it covers (a box
  // filter), so that the dithering shows as the grey it stands for, never
  // as bands, in every browser alike.
  const cardPixels = new Uint8ClampedArray(columns * lines * 4);
  let smooth = null;  // for a screen of fewer pixels: its size, the filter, the buffers

  // A box filter along an axis from n pixels to m: for each of the m, the
  // first of the n it covers and the share of it that each covered one has.
  function boxFilter(n, m) {
    const step = n / m;
    const first = new Int32Array(m);
    const shares = [];
    for (let i = 0; i < m; ++i) {
      const from = i * step;
      const to = Math.min(n, (i + 1) * step);
      first[i] = Math.floor(from);
      const share = [];
      for (let k = first[i]; k < to; ++k)
        share.push((Math.min(to, k + 1) - Math.max(from, k)) / step);
      shares.push(Float32Array.from(share));
    }
    return {first, shares};
  }

  function showCard() {
    const context = screen.getContext("2d");
    if (smooth === null) {
      context.putImageData(new ImageData(cardPixels, columns, lines), 0, 0);
      return;
    }
    const {width, height, across, down, lineSums, image} = smooth;
    for (let y = 0; y < lines; ++y) {
      for (let x = 0; x < width; ++x) {
        const share = across.shares[x];
        let at = 4 * (y * columns + across.first[x]);
        let sum = 0;
        for (let k = 0; k < share.length; ++k, at += 4)
          sum += share[k] * cardPixels[at];
        lineSums[y * width + x] = sum;
      }
    }
    const out = image.data;
    for (let y = 0; y < height; ++y) {
      const share = down.shares[y];
      const first = down.first[y] * width;
      for (let x = 0; x < width; ++x) {
        let sum = 0;
        for (let k = 0; k < share.length; ++k)
          sum += share[k] * lineSums[first + k * width + x];
        const at = 4 * (y * width + x);
        out[at] = out[at + 1] = out[at + 2] = sum;
        out[at + 3] = 255;
      }
    }
    context.putImageData(image, 0, 0);
  }

  // The canvas's size for a screen of width x height device pixels (none
  // while the screen is hidden: it keeps its size).
  function fitScreen(width, height) {
    if (width === 0 || height === 0)
      return;
    const sharp = width >= columns && height >= lines;
    const w = sharp ? columns : Math.max(1, Math.round(width));
    const h = sharp ? lines : Math.max(1, Math.round(height));
    if (screen.width === w && screen.height === h)
      return;
    screen.width = w;
    screen.height = h;
    screen.classList.toggle("smooth", !sharp);
    smooth = sharp ? null : {width: w, height: h, across: boxFilter(columns, w), down: boxFilter(lines, h),
                             lineSums: new Float32Array(lines * w), image: new ImageData(w, h)};
    showCard();
  }

  // Fitted again when the screen's size changes, and when a pixel's does
  // (the page zoomed, or moved to a screen of another density).
  const refit = () => fitScreen(screen.clientWidth * devicePixelRatio, screen.clientHeight * devicePixelRatio);
  new ResizeObserver(refit).observe(screen);
  const watchDensity = () => matchMedia(`(resolution: ${devicePixelRatio}dppx)`)
    .addEventListener("change", () => { refit(); watchDensity(); }, {once: true});
  watchDensity();

  // The card's picture (canvas pixels, or null: dark) onto the screen.
  function paint(pixels) {
    if (pixels === null) {
      cardPixels.fill(0);
      for (let i = 3; i < cardPixels.length; i += 4)
        cardPixels[i] = 255;
    } else {
      cardPixels.set(pixels);
    }
    showCard();
  }

  // A screen of 1 and 0 bytes as canvas pixels.
  function pixelsOf(screenBytes) {
    const pixels = new Uint8ClampedArray(columns * lines * 4);
    for (let i = 0; i < columns * lines; ++i) {
      const v = screenBytes[i] ? 255 : 0;
      pixels[4 * i] = pixels[4 * i + 1] = pixels[4 * i + 2] = v;
      pixels[4 * i + 3] = 255;
    }
    return pixels;
  }

  function describeScreen(text) {
    screen.setAttribute("aria-label", "The Hercules screen: " + text);
  }

  // What the screen shows at the end of a run: the file, its logical
  // screen's size, the factors the run drew with, how the run ended.
  function screenDescription(name, bytes, result, output) {
    const signature = bytes === null ? "" : String.fromCharCode(...bytes.subarray(0, 6));
    if (!signature.startsWith("GIF") || bytes.length < 10)
      return `${name}, no GIF picture: nothing drawn.`;
    const size = `${bytes[6] | bytes[7] << 8} x ${bytes[8] | bytes[9] << 8} pixels`;
    const factor = f => f === null ? "1 (not scaled)" : String(Number(f.toPrecision(6)));
    const factors = `x factor ${factor(result.factors.x)}, y factor ${factor(result.factors.y)}`;
    const abort = output.split("\n").find(line => line.startsWith("TAVIK ABORT - "));
    const how = {
      "terminator": "drawn whole; the run ended at the file's terminator",
      "key": "a key or Stop ended the drawing at the end of a row",
      "abort": "the run ended with " + (abort ?? "an abort message"),
      "end of file": "the file ended without a terminator",
    }[result.ended] ?? result.ended;
    return `${name}, ${size}, ${factors}: ${how}`.replace(/\.?$/, ".");
  }

  // ---- the run ----

  function setState(text, waiting) {
    $("state").textContent = text;
    $("state").className = waiting ? "waiting" : "";
  }

  // Disables a control; the focus, if it had it, goes to the screen (or,
  // when no picture is drawn, to the printed text), never to nowhere.
  function disable(id) {
    const control = $(id);
    if (document.activeElement === control)
      ($("print").checked ? $("output") : screen).focus({preventScroll: true});
    control.disabled = true;
  }

  // The picture's name as the viewer is given it: one that begins with a
  // minus sign would be read as a switch, so it goes as ./NAME, as at a shell.
  function viewerName(name) {
    return name.startsWith("-") ? "./" + name : name;
  }

  function argumentList(name) {
    const list = [];
    if ($("print").checked) list.push("-p");
    if ($("listing").checked) list.push("-c");
    if ($("x").value !== "") list.push("-x:" + $("x").value);
    if ($("y").value !== "") list.push("-y:" + $("y").value);
    if ($("fit").checked) list.push("--fit");
    if ($("gif89a").checked) list.push("--gif89a");
    list.push(name);
    return list;
  }

  function shellWord(word) {
    return /^[A-Za-z0-9_.,:=+\/-]+$/.test(word) ? word : "'" + word.replace(/'/g, "'\\''") + "'";
  }

  // Extension blocks by label, as a GIF89a file names them.
  const extensionNames = {0x01: "plain text", 0xF9: "graphic control", 0xFE: "comment", 0xFF: "application"};

  function skippedNote(skipped) {
    const parts = [];
    let total = 0;
    for (const [label, count] of skipped) {
      total += count;
      const hex = label.toString(16).toUpperCase().padStart(2, "0") + "h";
      parts.push(`${count} ${extensionNames[label] ?? "unknown"} (${hex})`);
    }
    if (total === 0)
      return "";
    return `GIF89a: skipped ${total} extension block${total === 1 ? "" : "s"}: ${parts.join(", ")}; ` +
      "transparency and timing are not shown\n";
  }

  // A new run in place of the one in progress: from now on keys pressed on
  // the screen are its standard input, also while its picture is still being
  // read from the file. The screen has the focus, unless the run starts
  // because a switch changed (the focus stays there) or in print mode (the
  // screen is hidden); Stop is there while a picture may be drawn.
  function begin(focusScreen = true) {
    if (current !== null) {
      current.cancelled = true;
      if (current.enter)
        current.enter(-1);
    }
    current = {keys: [], enter: null, cancelled: false, text: "", textShown: 0};
    $("state").dataset.run = ++runs;
    disable("enter");
    disable("save");
    shown = null;
    const printing = $("print").checked;
    document.body.classList.toggle("printing", printing);
    if (printing) {
      disable("stop");
    } else {
      $("stop").disabled = false;
      if (focusScreen)
        screen.focus({preventScroll: true});
    }
    return current;
  }

  async function start(run = begin()) {
    if (picture === null || current !== run)
      return;
    const name = viewerName(picture.name);
    const args = argumentList(name);
    const printing = $("print").checked;
    $("command").textContent = "tavik " + args.map(shellWord).join(" ");
    $("output").textContent = "";
    $("notes").textContent = "";
    paint(null);
    describeScreen(printing ? "not used in print mode" : `${name} being drawn`);
    setState(printing ? `Printing the parameters of ${picture.name}...` :
             `Drawing ${picture.name}... (a key pressed on the screen, or Stop, ends it)`);
    const decoder = new TextDecoder();
    const errorDecoder = new TextDecoder();
    const showText = () => {
      if (run.text.length !== run.textShown) {
        $("output").textContent = run.text;
        run.textShown = run.text.length;
      }
    };
    const started = performance.now();
    const live = {
      keyWaiting: () => run.keys.length > 0,
      takeKey: () => run.keys.shift(),
      waitForEnter: () => new Promise(resolve => {
        run.enter = resolve;
        disable("stop");
        $("enter").disabled = false;
        describeScreen(printing ? "not used in print mode" : `${name}, drawn whole, waiting for Enter`);
        setState("Press Enter (or the Enter button) to end the run.", true);
      }),
      frame: pixels => {
        showText();
        if (pixels !== null)
          paint(pixels);
      },
      output: bytes => { run.text += decoder.decode(bytes, {stream: true}); },
      error: bytes => { $("notes").textContent += errorDecoder.decode(bytes, {stream: true}); },
      cancelled: () => run.cancelled,
    };
    let result;
    try {
      result = await tavik.runLive({name, bytes: picture.bytes, unreadable: picture.bytes === null, args}, live);
    } catch (e) {
      if (current === run) {
        current = null;
        disable("stop");
        setState(String(e.message ?? e));
      }
      return;
    }
    if (result === null || current !== run)
      return;
    current = null;
    run.text += decoder.decode();
    showText();
    disable("stop");
    disable("enter");
    $("notes").textContent += skippedNote(result.skipped);
    const seconds = ((performance.now() - started) / 1000).toFixed(2);
    if (result.screen !== null) {
      shown = {name, screen: result.screen};
      paint(pixelsOf(result.screen));
      $("save").disabled = false;
    } else {
      paint(null);
    }
    describeScreen(printing ? "not used in print mode" : screenDescription(name, picture.bytes, result, run.text));
    setState(`Exit status ${result.status}: ${explanations[result.ended] ?? result.ended} (${seconds} s).`);
  }

  // A picture from the file input, a drop or a sample: the run starts at
  // once. The file input shows a file's name only while it holds the
  // picture.
  async function choose(file, from) {
    if (!file)
      return;
    if (from !== "file input")
      $("file").value = "";
    const run = begin();
    setState("Reading " + file.name + "...");
    let bytes = null;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch (e) {
      // Moved, deleted or changed since it was chosen: the viewer is told
      // that it cannot be opened.
    }
    if (current !== run)
      return;
    picture = {name: file.name, bytes};
    $("view").disabled = false;
    start(run);
  }

  function pressEnter() {
    if (current && current.enter) {
      const enter = current.enter;
      current.enter = null;
      disable("enter");
      setState("Ending...");
      enter(10);
      return true;
    }
    return false;
  }

  // Stop: a key waiting at the next row end.
  function stop() {
    if (current && !current.enter)
      current.keys.push(0x20);
    disable("stop");
  }

  // Enter at the wait ends it wherever the focus is (in place of what Enter
  // would do there); any other key is the viewer's only when it is pressed
  // on the screen, and Tab always moves the focus.
  document.addEventListener("keydown", e => {
    if (current === null || e.defaultPrevented || e.ctrlKey || e.altKey || e.metaKey)
      return;
    if (current.enter) {
      if (e.key === "Enter") {
        e.preventDefault();
        pressEnter();
      }
      return;
    }
    if (e.target !== screen || silentKeys.has(e.key))
      return;
    e.preventDefault();
    const byte = e.key === "Enter" ? 10 : e.key === "Escape" ? 27 : e.key.length === 1 ? e.key.charCodeAt(0) & 0xFF : 0;
    current.keys.push(byte);
  });

  $("file").addEventListener("change", () => choose($("file").files[0], "file input"));
  for (const button of document.querySelectorAll("[data-sample]")) {
    button.addEventListener("click", () => {
      const name = button.dataset.sample;
      const bytes = Uint8Array.from(samples[name].match(/../g), pair => parseInt(pair, 16));
      choose(new File([bytes], name, {type: "image/gif"}), "sample");
    });
  }
  $("view").addEventListener("click", () => start());
  $("stop").addEventListener("click", stop);
  $("enter").addEventListener("click", pressEnter);
  $("save").addEventListener("click", async () => {
    if (shown === null)
      return;
    const link = document.createElement("a");
    link.href = URL.createObjectURL(await tavik.screenPng(shown.screen));
    link.download = shown.name.replace(/^.*\//, "").replace(/\.gif$/i, "") + ".png";
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  });
  // Print mode shows no screen.
  $("print").addEventListener("change", () => document.body.classList.toggle("printing", $("print").checked));
  // A switch changed starts the run again; the focus stays on the switch.
  for (const id of ["print", "listing", "fit", "gif89a"])
    $(id).addEventListener("change", () => { if (picture) start(begin(false)); });
  // Enter in a factor box views the picture with the factor, unless a run
  // is under way (at its wait, Enter ends the wait). The Enter that starts a
  // run is done with: the run may reach its wait before the key has gone
  // through the page.
  for (const id of ["x", "y"])
    $(id).addEventListener("keydown", e => {
      if (e.key === "Enter" && picture && current === null) {
        e.preventDefault();
        start(begin(false));
      }
    });

  const monitor = $("monitor");
  document.addEventListener("dragover", e => { e.preventDefault(); monitor.classList.add("drop"); });
  document.addEventListener("dragleave", e => { if (e.relatedTarget === null) monitor.classList.remove("drop"); });
  document.addEventListener("drop", e => {
    e.preventDefault();
    monitor.classList.remove("drop");
    choose(e.dataTransfer.files[0], "drop");
  });

  paint(null);
  if (!tavik.supported())
    setState("This browser cannot run the viewer: it has no JavaScript Promise Integration " +
             "(WebAssembly.Suspending). Chromium and Firefox have it.");
})();
