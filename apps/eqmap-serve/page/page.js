// The page: the form's fields become a query of the API (/api/map for the numbers, /api/png
// for the picture, the other formats for the downloads); the query is also the page's own
// address, so that a map can be bookmarked and shared.
"use strict";
const $ = (id) => document.getElementById(id);
let result = null;  // the last /api/map answer
let query = "";     // its settings, as a query string
let vocab = null;   // /api/vocabulary: the fields of a request, their choices and words

// The choices of the form's lists come from the server's vocabulary, as do the names of the
// fields: a query of other spellings (an alias, another case) fills the form all the same.
const LISTS = ["stat", "period", "surface", "grid", "projection"];
const fold = (s) => s.trim().toLowerCase().replace(/\s+/g, " ");
function field_name(k) {
  for (const f of vocab ? vocab.fields : []) if (f.name === k || f.aliases.includes(k)) return f.name;
  return k;
}
function choice_name(list, v) {
  for (const c of vocab ? vocab.choices[list] : [])
    if (c.name === fold(v) || c.aliases.includes(fold(v))) return c.name;
  return v;
}
function fill_lists() {
  for (const list of LISTS) {
    const sel = $(list);
    sel.innerHTML = "";
    for (const c of vocab.choices[list]) {
      const o = document.createElement("option");
      o.value = c.name;
      o.textContent = c.words;
      sel.appendChild(o);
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
  return q.toString();
}

function fill(params) {
  for (const [given, v] of params) {
    const k = field_name(given);
    const e = $(k);
    if (!e) continue;
    if (k === "and") continue;
    if (k === "polar") e.checked = v === "1";
    else e.value = LISTS.includes(k) ? choice_name(k, v) : v;
  }
  $("series-on").checked = [...params.keys()].some((k) => field_name(k) === "series");
  $("and").value = params.getAll("and").map((l) => l.split(",").join(" ")).join("\n");
  update();
}

function clear_errors() {
  for (const e of document.querySelectorAll(".err")) e.textContent = "";
}

function fmt(x) { return x === null ? "-" : String(x); }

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
  $("title").textContent = m.name;
  $("record-title").textContent = m.title;
  $("mean").textContent = fmt(m.mean);
  $("units").textContent = m.mean === null ? "" : m.units;
  $("boxes").textContent = m.boxes;
  $("min").textContent = fmt(m.min);
  $("max").textContent = fmt(m.max);
  $("picture").src = "/api/png?" + query + "&projection=" + proj + "&map=" + (k + 1);
  $("slider-at").textContent = (k + 1) + " of " + result.maps.length;
  $("dl-png").href = $("picture").src;
  zonal_plot(m);
}

async function make(ev) {
  if (ev) ev.preventDefault();
  clear_errors();
  const q = fields();
  let r, body;
  try {
    r = await fetch("/api/map?" + q);
    body = await r.json();
  } catch (e) {
    $("err-").textContent = "the server did not answer: " + e;
    return;
  }
  if (!r.ok) {
    const at = $("err-" + body.field) || $("err-");
    at.textContent = body.words || body.error;
    $("result").hidden = true;
    return;
  }
  result = body;
  query = body.query;
  history.replaceState(null, "", "/?" + query + "&projection=" + $("projection").value);
  $("result").hidden = false;
  const w = $("warnings");
  w.innerHTML = "";
  for (const l of body.warnings) {
    const li = document.createElement("li");
    li.textContent = l.replace(/^eqmap: warning: /, "");
    w.appendChild(li);
  }
  if (body.maps.length === 0) {
    $("title").textContent = "No map: the series has no values";
    return;
  }
  $("slider").max = body.maps.length;
  $("slider").value = 1;
  show("series-box", body.maps.length > 1);
  for (const f of ["netcdf", "csv", "out_data", "settings"]) $("dl-" + f).href = "/api/" + f + "?" + query;
  render(0);
}

async function start() {
  for (const id of ["stat", "period", "surface", "grid"]) $(id).addEventListener("change", update);
  $("form").addEventListener("submit", make);
  $("slider").addEventListener("input", () => render(Number($("slider").value) - 1));
  $("projection").addEventListener("change", () => { if (result && result.maps.length) render(Number($("slider").value) - 1); });
  try {
    vocab = await (await fetch("/api/vocabulary")).json();
    fill_lists();
  } catch (e) {
    $("err-").textContent = "the choices could not be read: " + e;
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
    $("err-").textContent = "the data description could not be read: " + e;
  }
  update();
  const p = new URLSearchParams(location.search);
  if ([...p.keys()].length > 0) {
    fill(p);
    if (p.has("projection")) $("projection").value = choice_name("projection", p.get("projection"));
    make();
  }
}
start();
