// The page: the form's fields become a query of the API (/api/map for the numbers, /api/png
// for the picture, the other formats for the downloads); the form's own query is also the
// page's address, so that a map can be bookmarked and shared.
"use strict";
const $ = (id) => document.getElementById(id);
let result = null;  // the last /api/map answer with maps
let query = "";     // its settings, as the server's query string
let asked = 0;      // the number of the last request made: an older answer is dropped
let vocab = null;   // /api/vocabulary: the fields of a request, their choices and words

const kDownloads = ["netcdf", "csv", "png", "out_data", "settings"];
// The periods a page choice takes in turn, one map each, as further maps of one request.
const kInTurn = {
  "each-month": ["jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"],
  "each-season": ["djf", "mam", "jja", "son"],
};

// The choices of the form's lists come from the server's vocabulary, as do the names of the
// fields: a query of other spellings (an alias, another case) fills the form all the same. The
// page adds its own choices of periods taken in turn (kInTurn), before every month and season.
const LISTS = ["stat", "period", "surface", "grid", "projection"];
const kInTurnWords = {
  "each-month": "each month in turn: twelve maps, January to December",
  "each-season": "each season in turn: four maps, winter to autumn",
};
const fold = (s) => s.trim().toLowerCase().replace(/\s+/g, " ");
function field_name(k) {
  for (const f of vocab ? vocab.fields : []) if (f.name === k || f.aliases.includes(k)) return f.name;
  return k;
}
function choice_name(list, v) {
  if (list === "period" && kInTurn[v]) return v;
  for (const c of vocab ? vocab.choices[list] : [])
    if (c.name === fold(v) || c.aliases.includes(fold(v))) return c.name;
  return v;
}
function fill_lists() {
  for (const list of LISTS) {
    const sel = $(list);
    sel.innerHTML = "";
    const add = (value, words) => {
      const o = document.createElement("option");
      o.value = value;
      o.textContent = words;
      sel.appendChild(o);
    };
    for (const c of vocab.choices[list]) {
      if (list === "period" && c.name === "monthly")
        for (const [value, words] of Object.entries(kInTurnWords)) add(value, words);
      add(c.name, c.words);
    }
    const f = vocab.fields.find((f) => f.name === list);
    if (f && f.default !== "") sel.value = f.default;
  }
  for (const e of document.querySelectorAll(".names"))
    e.textContent = vocab.choices[e.dataset.list].map((c) => c.name).join(", ");
}

function show(id, on) { $(id).hidden = !on; $(id).style.display = on ? "" : "none"; }

function update() {
  const stat = $("stat").value;
  show("custom-period", $("period").value === "custom");
  show("anomaly-fields", stat === "anomaly");
  show("ok-fields", stat !== "anomaly");
  show("okstart-fields", stat === "trend");
  show("break-fields", stat === "broken");
  show("blend-fields", $("surface").value === "blend");
  show("custom-grid", $("grid").value === "custom");
}

// The form as the page's own query (its address): every field the settings use, the period
// as chosen (each-month, each-season included), the further maps as typed.
function fields() {
  const q = new URLSearchParams();
  const put = (k) => q.append(k, $(k).value.trim());
  const stat = $("stat").value;
  put("stat");
  put("period");
  if ($("period").value === "custom") { put("start"); put("length"); }
  put("year1"); put("year2");
  if (stat === "anomaly") {
    put("base1"); put("base2");
    if ($("base_month").value.trim() !== "") put("base_month");
    if ($("series-on").checked) put("series");
  } else {
    put("percent");
    if (stat === "trend") put("latest_start");
    if (stat === "broken") put("break_year");
  }
  put("surface");
  if ($("surface").value === "blend") { put("radius"); put("share"); }
  put("grid");
  if ($("grid").value === "custom") { put("im"); put("jm"); put("offset"); put("dlat"); }
  q.append("polar", $("polar").checked ? "1" : "0");
  for (const line of $("and").value.split("\n")) {
    const items = line.trim().split(/[\s,]+/).filter((s) => s !== "");
    if (items.length) q.append("and", items.join(","));
  }
  return q;
}

// The statistic's fields 5 and 6 of a further map, as the first map has them (the API's
// defaults where a field is empty: 0 is 1951 and 1980 for base years).
function numbers56() {
  const v = (id) => $(id).value.trim() || "0";
  const stat = $("stat").value;
  if (stat === "anomaly") {
    const m = $("base_month").value.trim();
    const b1 = m === "" ? v("base1") : String(Number(v("base1")) * 100 + Number(m));
    return [b1, v("base2")];
  }
  if (stat === "trend") return [v("percent"), v("latest_start")];
  if (stat === "broken") return [v("percent"), $("break_year").value.trim()];
  return [v("percent"), "0"];
}

// The API's query of the page's: a period taken in turn is its first period's map, then one
// further map for each of the others, before those typed.
function api_query(page) {
  const turn = kInTurn[page.get("period")];
  if (!turn) return page.toString();
  if (page.has("series"))
    throw { field: "period", error: "each month or season in turn makes its own maps: not " +
            "with a series (a series takes one period, every so many years)" };
  const q = new URLSearchParams();
  const typed = page.getAll("and");
  for (const [k, v] of page) {
    if (k === "and") continue;
    q.append(k, k === "period" ? turn[0] : v);
  }
  const [f5, f6] = numbers56();
  for (const p of turn.slice(1))
    q.append("and", [page.get("stat"), p, page.get("year1"), page.get("year2"), f5, f6].join(","));
  for (const a of typed) q.append("and", a);
  return q.toString();
}

function fill(params) {
  for (const [given, v] of params) {
    const k = field_name(given);
    const e = $(k);
    if (!e) continue;
    if (k === "and" || k === "projection") continue;  // the projection: start's, once known
    if (k === "polar") e.checked = v === "1";
    else e.value = LISTS.includes(k) ? choice_name(k, v) : v;
  }
  $("series-on").checked = [...params.keys()].some((k) => field_name(k) === "series");
  $("and").value = params.getAll("and").map((l) => l.split(",").join(" ")).join("\n");
  update();
}

// The address's projection: its name in the list, or "" (none given, or one the list does not
// hold or given more than once, which the server refuses); an empty one is none, as the
// server takes it.
function projection_of(params) {
  const given = params.getAll("projection").filter((v) => v !== "");
  if (given.length !== 1) return "";
  const name = choice_name("projection", given[0]);
  return [...$("projection").options].some((o) => o.value === name) ? name : "";
}
const bad_projection = (params) =>
  params.getAll("projection").some((v) => v !== "") && projection_of(params) === "";

// Whether an address holds what the form has no place for: an alias, a field of its own
// spelling (years=1990,2010, base=, blend=), a choice that is no entry of its list (grid=IM,JM,
// a run of months such as jul-nov, a period code, a projection), a grid of one's own without a
// grid field, or a projection given twice.
function needs_server(params) {
  const named = [...params].filter(([, v]) => v !== "").map(([k]) => field_name(k));
  if (!named.includes("grid") && ["im", "jm", "offset", "dlat"].some((f) => named.includes(f)))
    return true;
  if (bad_projection(params)) return true;
  for (const [k, v] of params) {
    const f = field_name(k);
    if (f === "projection" || (f === "and" && k === "and")) continue;
    const e = $(f);
    if (f !== k || !e) return true;
    if (LISTS.includes(f) && ![...e.options].some((o) => o.value === choice_name(f, v)))
      return true;
  }
  return false;
}

// The address in the form's own fields: the server's query of it (every spelling of a map is one
// query, of the form's fields alone), or, should the server refuse it, its reason. A projection
// the page cannot show goes to the server with the settings, which refuses it in its words
// once the settings are right.
async function canonical(params) {
  if (!needs_server(params)) return { params };
  const q = new URLSearchParams(params);
  if (!bad_projection(params)) q.delete("projection");
  const turn = kInTurn[q.get("period")];
  if (turn) q.set("period", turn[0]);
  try {
    const r = await fetch("/api/map?" + q.toString());
    const body = await r.json();
    if (!r.ok) return { params, refusal: body };
    const c = new URLSearchParams(body.query);
    if (turn) c.set("period", params.get("period"));
    return { params: c };
  } catch (e) {
    return { params, refusal: { error: "the server did not answer: " + e } };
  }
}

function clear_errors() {
  for (const e of document.querySelectorAll(".err")) e.textContent = "";
}

// The reason beside its field, or beside the button when the field is not on the page or not
// shown; scrolled into view.
function say(field, text) {
  let at = field ? $("err-" + field) : null;
  if (at) {
    at.textContent = text;
    if (at.offsetParent === null) { at.textContent = ""; at = null; }
  }
  if (!at) { at = $("err-"); at.textContent = text; }
  at.scrollIntoView({ block: "center" });
}

// Nothing of an earlier result stays on the page: no picture, numbers, titles, zonal plot or
// warnings, and no download.
function clear_result() {
  result = null;
  query = "";
  for (const id of ["title", "record-title", "mean", "units", "cover", "boxes", "min", "max",
                    "slider-at"])
    $(id).textContent = "";
  $("picture").removeAttribute("src");
  $("zonal").innerHTML = "";
  $("warnings").innerHTML = "";
  show("warnings-box", false);
  show("series-box", false);
  for (const f of kDownloads) {
    const a = $("dl-" + f);
    a.removeAttribute("href");
    a.removeAttribute("download");
    a.setAttribute("aria-disabled", "true");
  }
  $("result").hidden = true;
}

function offer(f, href) {
  const a = $("dl-" + f);
  a.href = href;
  a.removeAttribute("aria-disabled");
}

// Decimals for a map's numbers: three significant digits of its largest magnitude.
function decimals(m) {
  const big = Math.max(Math.abs(m.min ?? 0), Math.abs(m.max ?? 0));
  if (!(big > 0) || !isFinite(big)) return 2;
  return Math.min(12, Math.max(0, 2 - Math.floor(Math.log10(big))));
}
function fmt(x, d) {
  if (x === null || x === undefined) return "-";
  const t = x.toFixed(d);
  return /^-0\.?0*$/.test(t) ? t.slice(1) : t;
}

function zonal_plot(m) {
  const svg = $("zonal");
  const lat = result.lat, z = m.zonal;
  const vals = z.filter((v) => v !== null);
  let lo = Math.min(0, ...vals), hi = Math.max(0, ...vals);
  if (hi === lo) hi = lo + 1;
  const X = (l) => 40 + (l + 90) / 180 * 740;
  const Y = (v) => 180 - (v - lo) / (hi - lo) * 160;
  let pts = "", out = "";
  for (let j = 0; j < lat.length; ++j)
    if (z[j] !== null) pts += X(lat[j]).toFixed(1) + "," + Y(z[j]).toFixed(1) + " ";
  out += `<line x1="40" x2="780" y1="${Y(0)}" y2="${Y(0)}" stroke="#999"/>`;
  for (const l of [-90, -60, -30, 0, 30, 60, 90])
    out += `<text x="${X(l)}" y="196" font-size="11" text-anchor="middle">${l}</text>`;
  out += `<text x="2" y="${Y(hi) + 4}" font-size="11">${hi.toPrecision(3)}</text>`;
  out += `<text x="2" y="${Y(lo) + 4}" font-size="11">${lo.toPrecision(3)}</text>`;
  out += `<polyline fill="none" stroke="#c33" stroke-width="1.5" points="${pts}"/>`;
  out += `<text x="400" y="12" font-size="12" text-anchor="middle">zonal means (${m.units}) by latitude</text>`;
  svg.innerHTML = out;
}

function render(k) {
  const m = result.maps[k];
  const proj = $("projection").value;
  const d = decimals(m);
  $("title").textContent = m.name;
  $("record-title").textContent = m.title;
  $("mean").textContent = fmt(m.mean, d);
  $("units").textContent = m.mean === null ? "" : m.units;
  $("cover").textContent = (100 * m.cover).toFixed(1) + " %";
  $("boxes").textContent = m.boxes;
  $("min").textContent = fmt(m.min, d);
  $("max").textContent = fmt(m.max, d);
  $("picture").src = "/api/png?" + query + "&projection=" + proj + "&map=" + (k + 1);
  $("slider-at").textContent = (k + 1) + " of " + result.maps.length;
  offer("png", $("picture").src);
  zonal_plot(m);
}

// A picture the server could not make: its reason beside the button.
async function picture_failed() {
  const src = $("picture").getAttribute("src");
  if (!src) return;
  let why = "the picture could not be made";
  try {
    const b = await (await fetch(src)).json();
    if (b.words || b.error) why += ": " + (b.words || b.error);
  } catch (e) { /* the reason stays general */ }
  if ($("picture").getAttribute("src") === src) say("", why);
}

async function make(ev) {
  if (ev) ev.preventDefault();
  const mine = ++asked;
  clear_errors();
  clear_result();
  const page = fields();
  // The address says what the form asks, whether or not the server makes it.
  history.replaceState(null, "", "/?" + page.toString() + "&projection=" + $("projection").value);
  let q, r, body;
  try {
    q = api_query(page);
  } catch (e) {
    say(e.field, e.error);
    return;
  }
  $("busy").textContent = "making the maps…";
  try {
    r = await fetch("/api/map?" + q);
    body = await r.json();
  } catch (e) {
    if (mine === asked) {
      $("busy").textContent = "";
      say("", "the server did not answer: " + e);
    }
    return;
  }
  if (mine !== asked) return;
  $("busy").textContent = "";
  if (!r.ok) {
    say(body.field, body.words || body.error || "the server answered " + r.status);
    return;
  }
  $("result").hidden = false;
  const w = $("warnings");
  for (const l of body.warnings) {
    const li = document.createElement("li");
    li.textContent = l.replace(/^eqmap: warning: /, "");
    w.appendChild(li);
  }
  show("warnings-box", body.warnings.length > 0);
  offer("settings", "/api/settings?" + body.query);
  if (body.maps.length === 0) {
    $("title").textContent = "No map: the series has no values";
    return;
  }
  result = body;
  query = body.query;
  $("slider").max = body.maps.length;
  $("slider").value = 1;
  show("series-box", body.maps.length > 1);
  for (const f of ["netcdf", "csv", "out_data"]) offer(f, "/api/" + f + "?" + query);
  render(0);
  const top = $("result").getBoundingClientRect().top;
  if (top > window.innerHeight || top < 0) $("result").scrollIntoView({ block: "start" });
}

async function start() {
  for (const id of ["stat", "period", "surface", "grid"]) $(id).addEventListener("change", update);
  $("form").addEventListener("submit", make);
  $("slider").addEventListener("input", () => render(Number($("slider").value) - 1));
  $("projection").addEventListener("change", () => {
    const a = new URLSearchParams(location.search);
    a.set("projection", $("projection").value);
    history.replaceState(null, "", "/?" + a.toString());
    if (result && result.maps.length) render(Number($("slider").value) - 1);
  });
  $("picture").addEventListener("error", picture_failed);
  clear_result();
  try {
    vocab = await (await fetch("/api/vocabulary")).json();
    fill_lists();
  } catch (e) {
    say("", "the choices could not be read: " + e);
  }
  try {
    const d = await (await fetch("/api/data")).json();
    const land = d.land, ocean = d.ocean;
    $("data-title").textContent = "“" + land.title + "”" + (ocean ? " and “" + ocean.title + "”" : "");
    const first = ocean ? Math.min(land.first_year, ocean.first_year) : land.first_year;
    const last = land.last_year;
    $("years-help").textContent = `The land data cover ${land.first_year} to ${land.last_year}` +
      (ocean ? `, the ocean data ${ocean.first_year} to ${ocean.last_year}` : "") +
      ". A last year before the first gives the first year alone.";
    for (const id of ["year1", "year2", "base2", "break_year"]) { $(id).min = first; $(id).max = last; }
    if ($("year1").value === "") $("year1").value = Math.max(first, Math.min(1990, last));
    if ($("year2").value === "") $("year2").value = last;
  } catch (e) {
    say("", "the data description could not be read: " + e);
  }
  update();
  const p = new URLSearchParams(location.search);
  if ([...p.keys()].length > 0) {
    const { params, refusal } = await canonical(p);
    fill(params);
    if (projection_of(p) !== "") $("projection").value = projection_of(p);
    if (refusal) say(refusal.field, refusal.words || refusal.error);
    else make();
  }
}
start();
