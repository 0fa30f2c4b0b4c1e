// The page's controls around tavik.runLive: the picture chosen or dropped,
// the switches as controls, the card's screen in the canvas (repainted at
// most once a frame while the picture is drawn), the printed text, keys
// while drawing, Enter at the end, the outcome and the screenshot as PNG.
"use strict";

(() => {
  const $ = id => document.getElementById(id);
  const canvas = $("screen");
  const context = canvas.getContext("2d");
  const columns = tavik.columns;
  const lines = tavik.lines;

  // Keys that send no byte to a terminal on their own.
  const silentKeys = new Set(["Shift", "Control", "Alt", "AltGraph", "Meta", "OS", "CapsLock", "NumLock",
                              "ScrollLock", "Fn", "FnLock", "Hyper", "Super", "Symbol", "SymbolLock", "Dead",
                              "Unidentified", "Process"]);

  let picture = null;  // {name, bytes}
  let current = null;  // the run in progress
  let shown = null;    // the last run's screen, for Save PNG
  let runs = 0;        // runs started, in the state line's data-run (scripts can tell runs apart)

  const explanations = {
    "terminator": "the file's terminator, then Enter",
    "key": "a key ended the drawing",
    "abort": "an abort message",
    "end of file": "the file ended without a terminator",
    "host option": "a host option was wrong",
  };

  function paint(pixels) {
    if (pixels === null) {
      context.fillStyle = "#000";
      context.fillRect(0, 0, columns, lines);
    } else {
      context.putImageData(new ImageData(pixels, columns, lines), 0, 0);
    }
  }

  // A screen of 1 and 0 bytes as canvas pixels.
  function pixelsOf(screen) {
    const pixels = new Uint8ClampedArray(columns * lines * 4);
    for (let i = 0; i < columns * lines; ++i) {
      const v = screen[i] ? 255 : 0;
      pixels[4 * i] = pixels[4 * i + 1] = pixels[4 * i + 2] = v;
      pixels[4 * i + 3] = 255;
    }
    return pixels;
  }

  function setState(text, waiting) {
    $("state").textContent = text;
    $("state").className = waiting ? "waiting" : "";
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
  // the page are its standard input, also while its picture is still being
  // read from the file.
  function begin() {
    if (current !== null) {
      current.cancelled = true;
      if (current.enter)
        current.enter(-1);
    }
    current = {keys: [], enter: null, cancelled: false, text: "", textShown: 0};
    $("state").dataset.run = ++runs;
    return current;
  }

  async function start(run = begin()) {
    if (picture === null || current !== run)
      return;
    const name = viewerName(picture.name);
    const args = argumentList(name);
    $("command").textContent = "tavik " + args.map(shellWord).join(" ");
    $("output").textContent = "";
    $("notes").textContent = "";
    $("enter").disabled = true;
    $("save").disabled = true;
    shown = null;
    paint(null);
    setState($("print").checked ? "Reading..." : "Drawing... (a key ends it)");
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
        showText();
        $("enter").disabled = false;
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
      result = await tavik.runLive({name, bytes: picture.bytes, args}, live);
    } catch (e) {
      if (current === run) {
        current = null;
        setState(String(e.message ?? e));
      }
      return;
    }
    if (result === null || current !== run)
      return;
    current = null;
    run.text += decoder.decode();
    showText();
    $("enter").disabled = true;
    $("notes").textContent += skippedNote(result.skipped);
    const signature = String.fromCharCode(...picture.bytes.subarray(0, 6));
    if (result.status === 1 && signature === "GIF89a" && !args.includes("--gif89a"))
      $("notes").textContent += "This is a GIF89a file: tick GIF89a to read it.\n";
    const seconds = ((performance.now() - started) / 1000).toFixed(2);
    setState(`Exit status ${result.status}: ${explanations[result.ended] ?? result.ended} (${seconds} s).`);
    if (result.screen !== null) {
      shown = {name, screen: result.screen};
      paint(pixelsOf(result.screen));
      $("save").disabled = false;
    } else {
      paint(null);
    }
  }

  async function choose(file) {
    if (!file)
      return;
    const run = begin();
    setState("Reading " + file.name + "...");
    const bytes = new Uint8Array(await file.arrayBuffer());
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
      $("enter").disabled = true;
      setState("Ending...");
      enter(10);
      return true;
    }
    return false;
  }

  document.addEventListener("keydown", e => {
    if (current === null || silentKeys.has(e.key) || e.ctrlKey || e.altKey || e.metaKey)
      return;
    if (e.target instanceof HTMLInputElement && e.target.type === "text")
      return;  // typing a factor
    e.preventDefault();
    if (current.enter) {
      if (e.key === "Enter")
        pressEnter();
      return;
    }
    const byte = e.key === "Enter" ? 10 : e.key === "Escape" ? 27 : e.key.length === 1 ? e.key.charCodeAt(0) & 0xFF : 0;
    current.keys.push(byte);
  });

  $("file").addEventListener("change", () => choose($("file").files[0]));
  $("view").addEventListener("click", () => start());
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
  for (const id of ["print", "listing", "fit", "gif89a"])
    $(id).addEventListener("change", () => { if (picture) start(); });
  for (const id of ["x", "y"])
    $(id).addEventListener("keydown", e => { if (e.key === "Enter" && picture) start(); });

  const monitor = $("monitor");
  document.addEventListener("dragover", e => { e.preventDefault(); monitor.classList.add("drop"); });
  document.addEventListener("dragleave", e => { if (e.relatedTarget === null) monitor.classList.remove("drop"); });
  document.addEventListener("drop", e => {
    e.preventDefault();
    monitor.classList.remove("drop");
    choose(e.dataTransfer.files[0]);
  });

  paint(null);
  if (!tavik.supported())
    setState("This browser cannot run the viewer: it has no JavaScript Promise Integration " +
             "(WebAssembly.Suspending). Chromium and Firefox have it.");
})();
