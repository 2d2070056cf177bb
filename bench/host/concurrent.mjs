// One page's long call against another page's round trips, in real browser pages on one
// `tessary host`: node bench/host/concurrent.mjs BUILD_DIR [import] [upload]
//
// import: tab A imports a Word document of 10,000 pictures (mode:html;opt2image:1, every picture
//         uploaded to `tessary receiver`);
// upload: tab A's LocalUpload of one 1.5 GB picture to `tessary receiver`.
// Meanwhile tab B makes 1,000 property round trips back to back as soon as A's call is
// under way, then one every 10 ms until A is done, and new tabs load the host's page one
// after the other (load to ready). Each scenario is measured RUNS times (default 3) after a
// round with the host idle. Environment: RUNS, PICTURES (10000), UPLOAD_MB (1536), TMPDIR,
// NEW_TABS=0 (no new tabs during A's call: B alone beside A).
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, truncateSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const build = path.resolve(process.argv[2] || "build");
const scenarios = process.argv.length > 3 ? process.argv.slice(3) : ["import", "upload"];
const tessary = path.join(build, "host", "tessary");
const { chromium } = await import(path.join(here, "../../tests/browser/node_modules/playwright-core/index.mjs"));
const Runs = Number(process.env.RUNS || 3);
const Pictures = Number(process.env.PICTURES || 10000);
const UploadBytes = Number(process.env.UPLOAD_MB || 1536) * 1024 * 1024;
const Calls = 1000;
const PollMs = 10;
const GapBetweenTabsMs = 1000;
const NewTabs = process.env.NEW_TABS !== "0";
const UnderWayMs = 300; // from A's call to B's first round trip

const scratch = mkdtempSync(path.join(os.tmpdir(), "tessary-bench-concurrent-"));
const store = path.join(scratch, "store");
mkdirSync(store);
const env = { ...process.env, XDG_RUNTIME_DIR: scratch };
delete env.DISPLAY;
const children = [];
process.on("exit", () => {
    for (const child of children)
        child.kill("SIGTERM");
    rmSync(scratch, { recursive: true, force: true });
});

function start(args) {
    const child = spawn(tessary, args, { env, stdio: ["ignore", "pipe", "inherit"] });
    children.push(child);
    return new Promise((resolve, reject) => {
        let out = "";
        child.stdout.on("data", (c) => { out += c; const m = /listening on (\S+)/.exec(out); if (m) resolve([m[1], child]); });
        child.on("exit", (code) => reject(new Error(`tessary ${args[0]} ended (${code})`)));
    });
}

function stop(child) {
    const ended = new Promise((resolve) => child.once("exit", resolve));
    child.kill("SIGTERM");
    children.splice(children.indexOf(child), 1);
    return ended;
}

// CPU seconds of each thread of a process (the GUI thread is the one whose id is the
// process's), and of the office processes it started.
function cpu(pid) {
    const seconds = (stat) => {
        const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
        return (Number(fields[11]) + Number(fields[12])) / 100;
    };
    const threads = {};
    const children = [];
    for (const tid of readdirSync(`/proc/${pid}/task`)) {
        try {
            threads[tid] = seconds(readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8"));
            children.push(...readFileSync(`/proc/${pid}/task/${tid}/children`, "utf8").split(" ").filter(Boolean));
        } catch { /* the thread ended meanwhile */ }
    }
    let office = 0;
    for (const child of children) {
        try {
            const stat = readFileSync(`/proc/${child}/stat`, "utf8");
            if (stat.includes("(soffice.bin)"))
                office += seconds(stat);
        } catch { /* ended */ }
    }
    return { threads, office };
}

// What each part of the host used between two readings: the GUI thread, the busiest page
// thread (tab A's), every other thread together, and the office.
function cpuBetween(pid, before, after) {
    const used = Object.entries(after.threads).map(([tid, s]) => [tid, s - (before.threads[tid] || 0)]);
    const gui = used.find(([tid]) => tid === String(pid))[1];
    const rest = used.filter(([tid]) => tid !== String(pid)).map(([, s]) => s).sort((a, b) => b - a);
    return { gui, busiest: rest[0] || 0, others: rest.slice(1).reduce((a, b) => a + b, 0),
             office: after.office - before.office };
}

function makeDocument(name, pictures) {
    const file = path.join(scratch, name);
    const made = spawnSync("/usr/bin/python3", [path.join(here, "make_picture_document.py"), file, String(pictures)],
                           { encoding: "utf8" });
    if (made.status !== 0)
        throw new Error("document not made: " + made.stderr);
    return file;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const sorted = (list) => [...list].sort((a, b) => a - b);
const median = (list) => { const s = sorted(list); const h = s.length >> 1; return s.length % 2 ? s[h] : (s[h - 1] + s[h]) / 2; };
function summary(list) {
    const s = sorted(list);
    return { count: s.length, median: s[s.length >> 1], p99: s[Math.max(0, Math.ceil(s.length * 0.99) - 1)],
             max: s[s.length - 1], over100: s.filter((v) => v > 100).length };
}
const loadAverage = () => os.loadavg()[0].toFixed(1);

const [receiverBase, receiver] = await start(["receiver", "--port", "0", "--folder", store]);
let address;
const sendUrl = receiverBase + "upload?from=bench";
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync", "--disable-renderer-backgrounding",
           "--disable-background-timer-throttling", "--disable-backgrounding-occluded-windows"] });

// A tab of the host's origin with only the page library in it: no demo page polling beside.
async function libraryTab() {
    const page = await browser.newPage();
    await page.goto(address + "tessary.js");
    await page.evaluate(() => new Promise((resolve, reject) => {
        const script = window.document.createElement("script");
        script.src = "/tessary.js";
        script.onload = resolve;
        script.onerror = reject;
        window.document.head.appendChild(script);
    }));
    await page.evaluate(async () => { window.o = await Tessary.create("Orvanta.Tessarex"); });
    return page;
}

// Round trips back to back, each with the wall-clock time it ended at.
function roundTrips(page, calls) {
    return page.evaluate(async (calls) => {
        const list = [];
        for (let i = 0; i < calls; i++) {
            const start = performance.now();
            await o.get("Status");
            const end = performance.now();
            list.push([performance.timeOrigin + end, end - start]);
        }
        return list;
    }, calls);
}

// The host's own page in a new tab, from navigation to ready (channel open, object made).
async function newTab() {
    const page = await browser.newPage();
    const start = Date.now();
    await page.goto(address);
    await page.waitForSelector("body[data-ready=true]", { timeout: 600000 });
    const took = Date.now() - start;
    await page.close();
    return [Date.now(), took];
}

// Tab A's long call: it starts at once and resolves in the page with its times.
const calls = {
    async import(page, file) {
        await page.evaluate(async ({ sendUrl }) => {
            o.SendUrl = sendUrl;
            o.LocalExt = "png";
            o.LocalSize = "4096";
            await o.get("Status");
        }, { sendUrl });
        await page.evaluate(({ file }) => {
            window.run = { start: Date.now() };
            window.finished = o.ImportWord(file, "mode:html;opt2image:1").then(async () => {
                run.called = Date.now();
                run.ok = await o.waitForStatus(3600000);
                run.end = Date.now();
                run.error = await o.get("Error");
                run.saved = (await o.get("SavedFiles")).split("|").filter(Boolean).length;
                run.originals = (await o.get("OriginalFiles")).split("|").filter(Boolean).length;
                run.body = (await o.get("Body")).slice(0, 300);
                return run;
            }, (error) => ({ failed: error.description }));
        }, { file });
    },
    async upload(page, file) {
        await page.evaluate(async ({ sendUrl, kb }) => {
            o.SendUrl = sendUrl;
            o.LocalExt = "png";
            o.LocalSize = String(kb);
            await o.get("Status");
        }, { sendUrl, kb: Math.ceil(UploadBytes / 1024) + 1 });
        await page.evaluate(({ file }) => {
            window.run = { start: Date.now() };
            window.finished = o.LocalUpload('<p><img src="file://' + file + '"></p>').then(async () => {
                run.called = Date.now();
                run.ok = await o.waitForStatus(3600000);
                run.end = Date.now();
                run.error = await o.get("Error");
                run.saved = (await o.get("SavedFiles")).split("|").filter(Boolean).length;
                run.originals = (await o.get("OriginalFiles")).split("|").filter(Boolean).length;
                run.body = (await o.get("Body")).slice(0, 300);
                return run;
            }, (error) => ({ failed: error.description }));
        }, { file });
    },
};

// Each run has a host of its own: the office disposes of a large document after it has
// answered, and the next import would wait for that inside its own time limit.
async function measure(scenario, file, expectSaved) {
    const [hostAddress, host] = await start(["host", "--port", "0", "--no-receiver", "--upload-without-asking", scratch]);
    address = hostAddress;
    // The office starts on the first import and stays: the run times a running office.
    const warm = await libraryTab();
    await calls.import(warm, warmUpDocument);
    const warmed = await warm.evaluate(() => window.finished);
    if (!warmed.ok)
        throw new Error("warm-up import failed: " + JSON.stringify(warmed));
    await warm.close();
    const a = await libraryTab();
    const b = await libraryTab();
    const idle = { trips: summary((await roundTrips(b, Calls)).map(([, ms]) => ms)), tab: (await newTab())[1] };
    const load = loadAverage();
    const cpuBefore = cpu(host.pid);
    await calls[scenario](a, file);
    await sleep(UnderWayMs);
    const trips = await roundTrips(b, Calls);
    // Then B keeps asking, paced, and new tabs come one after the other, until A is done.
    await b.evaluate((pollMs) => {
        window.poll = { stop: false, list: [] };
        window.polled = (async () => {
            while (!poll.stop) {
                const start = performance.now();
                await o.get("Status");
                const end = performance.now();
                poll.list.push([performance.timeOrigin + end, end - start]);
                await new Promise((resolve) => setTimeout(resolve, pollMs));
            }
        })();
    }, PollMs);
    let done = false;
    const finished = a.evaluate(() => window.finished).then((run) => { done = true; return run; });
    const tabs = [];
    while (!done) {
        if (NewTabs)
            tabs.push(await newTab());
        await Promise.race([finished, sleep(GapBetweenTabsMs)]);
    }
    const run = await finished;
    const used = cpuBetween(host.pid, cpuBefore, cpu(host.pid));
    const loadAfter = loadAverage();
    const polled = await b.evaluate(async () => { poll.stop = true; await polled; return poll.list; });
    await a.close();
    await b.close();
    await stop(host);
    // The office gives each step 60 s: on a busy machine a step of this document can take
    // longer, and the import ends with an error. The other tabs were still measured
    // throughout; the run counts for them but not for A's time.
    const officeTimedOut = /did not finish within/.test(run.error || "");
    if (run.failed || !run.ok || (run.error && !officeTimedOut) || (!run.error && run.saved !== expectSaved))
        throw new Error(`${scenario}: A's call did not succeed: ${JSON.stringify(run)}`);
    const during = (list, from, to) => list.filter(([at]) => at >= from && at <= to).map(([, ms]) => ms);
    return {
        error: run.error,
        load: `${load} to ${loadAfter}`,
        cpu: used,
        idle,
        call: run.called - run.start,
        total: run.end - run.start,
        trips: summary(trips.map(([, ms]) => ms)),
        tripsInCall: trips.filter(([at]) => at <= run.called).length,
        polledInCall: summary(during(polled, run.start, run.called)),
        polledAfterCall: summary(during(polled, run.called, run.end)),
        tabs: summary(tabs.map(([, ms]) => ms)),
        tabsInCall: summary(during(tabs, run.start, run.called)),
    };
}

const ms = (v) => (v === undefined || Number.isNaN(v) ? "—" : v.toFixed(1));
// Round trips count those over 100 ms; page loads take longer than that even on an idle host.
const report = (s, trips = true) => `${ms(s.median)} / ${ms(s.p99)} / ${ms(s.max)} ms (${s.count}${trips && s.over100 ? `, ${s.over100} over 100 ms` : ""})`;
const results = {};
const warmUpDocument = makeDocument("warm-up.docx", 20);
try {
    for (const scenario of scenarios) {
        let file;
        let saved = 1;
        if (scenario === "import") {
            file = makeDocument("pictures.docx", Pictures);
            saved = Pictures;
        } else if (scenario === "upload") {
            file = path.join(scratch, "big.png");
            writeFileSync(file, "");
            truncateSync(file, UploadBytes); // sparse: the disk does not decide the time
        } else {
            throw new Error("unknown scenario " + scenario);
        }
        results[scenario] = [];
        for (let r = 1; r <= Runs; r++) {
            // The receiver keeps its folder open: only what is in it goes.
            for (const name of readdirSync(store))
                rmSync(path.join(store, name), { force: true });
            const m = await measure(scenario, file, saved);
            results[scenario].push(m);
            console.log(`${scenario} run ${r} (load average ${m.load}): A's call ${ms(m.call)} ms, done after ${ms(m.total)} ms` +
                        (m.error ? ` with the error "${m.error}"` : ""));
            console.log(`  idle host: B's round trips median / p99 / max ${report(m.idle.trips)}, new tab ${m.idle.tab} ms`);
            console.log(`  B's ${Calls} round trips: ${report(m.trips)}, ${m.tripsInCall} of them before A's call returned`);
            console.log(`  B every ${PollMs} ms during A's call: ${report(m.polledInCall)}; after it, until done: ${report(m.polledAfterCall)}`);
            console.log(`  new tabs, load to ready: ${report(m.tabs, false)}; during A's call: ${report(m.tabsInCall, false)}`);
            const c = m.cpu;
            console.log(`  host CPU while A worked: GUI thread ${c.gui.toFixed(2)} s, A's page thread ${c.busiest.toFixed(2)} s, ` +
                        `other threads ${c.others.toFixed(2)} s; office ${c.office.toFixed(2)} s`);
        }
    }
} finally {
    await browser.close();
    await stop(receiver);
}

for (const [scenario, runs] of Object.entries(results)) {
    const mid = (pick) => ms(median(runs.map(pick)));
    const what = scenario === "import" ? `ImportWord of ${Pictures} pictures` : `LocalUpload of ${UploadBytes >> 20} MiB`;
    console.log(`\n${scenario}: medians of ${runs.length} runs (load averages ${runs.map((m) => m.load).join(", ")})`);
    console.log("| figure | idle host | during A's call |");
    console.log("|---|---|---|");
    console.log(`| B: ${Calls} round trips, median | ${mid((m) => m.idle.trips.median)} ms | ${mid((m) => m.trips.median)} ms |`);
    console.log(`| B: ${Calls} round trips, p99 | ${mid((m) => m.idle.trips.p99)} ms | ${mid((m) => m.trips.p99)} ms |`);
    console.log(`| B: ${Calls} round trips, max | ${mid((m) => m.idle.trips.max)} ms | ${mid((m) => m.trips.max)} ms |`);
    console.log(`| B every ${PollMs} ms while A's call runs: median / p99 / max | | ${mid((m) => m.polledInCall.median)} / ${mid((m) => m.polledInCall.p99)} / ${mid((m) => m.polledInCall.max)} ms |`);
    console.log(`| B every ${PollMs} ms after A's call, until done: median / p99 / max | | ${mid((m) => m.polledAfterCall.median)} / ${mid((m) => m.polledAfterCall.p99)} / ${mid((m) => m.polledAfterCall.max)} ms |`);
    console.log(`| new tab, load to ready: median / max | ${mid((m) => m.idle.tab)} ms | ${mid((m) => m.tabs.median)} / ${mid((m) => m.tabs.max)} ms |`);
    const whole = runs.filter((m) => !m.error);
    const failed = runs.length - whole.length;
    const note = failed ? ` (${whole.length} runs; ${failed} ended on the office's time limit)` : "";
    const midWhole = (pick) => (whole.length ? ms(median(whole.map(pick))) : "—");
    console.log(`| A: ${what}, call returned${note} | | ${midWhole((m) => m.call)} ms |`);
    console.log(`| A: until Status "ok"${note} | | ${midWhole((m) => m.total)} ms |`);
    console.log(`| host's GUI thread, CPU while A worked | | ${mid((m) => m.cpu.gui * 1000)} ms |`);
    console.log(`| A's page thread, CPU${note} | | ${midWhole((m) => m.cpu.busiest * 1000)} ms |`);
    console.log(`| office, CPU${note} | | ${midWhole((m) => m.cpu.office * 1000)} ms |`);
}
if (process.env.RESULTS)
    writeFileSync(process.env.RESULTS, JSON.stringify(results, null, 1));
