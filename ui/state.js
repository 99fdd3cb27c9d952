// The main window's state: its copy of the settings, the window's own state,
// the game profiles over that copy and how the copy is saved.
'use strict';

var cfg = {};
var save;

// ---- window state ------------------------------------------------------
var loaded = false;
var langs = [];
var fonts = [];
var perArea = {};            // id -> {segs, line_h, text_box, game_box}
var screenLayout = null;
var reasonSegs = [];
var pic = { w: 0, h: 0 };     // captured picture, its own pixels
var shown = { w: 0, h: 0 };   // as shown, CSS px
var selectedId = null;
var pageCache = {};           // game id -> promise of page_options
var saver = { on: false, count: 0, folder: null };
var lastSnap = null;
var snapBusy = false;
var snapFromHotkey = false;
var snapViewer = null;
var monitors = [];
var lastSources = null;
var tvSearch = 0;
var saveTimer = null;
var appTitle = 'Velkor';

var ENGINES = {
  local: 'Local (offline)', deepl: 'DeepL', azure: 'Microsoft Azure Translator', google: 'Google Cloud Translation',
  libre: 'LibreTranslate', claude: 'Claude (Anthropic)', openai: 'ChatGPT (OpenAI)'
};
var PROPER_NAMES = { deepl: 1, libre: 1 };  // shown as they are in every language
function engineName(id) {
  if (!ENGINES[id]) return String(id || '');
  return PROPER_NAMES[id] ? ENGINES[id] : t(ENGINES[id]);
}
function snapServiceName(id) {
  if (id === 'azure-image') return t('Azure image translation');
  if (id === 'gemini-image') return 'Gemini (Nano Banana)';
  return ENGINES[id] ? engineName(id) : String(id || '');
}
var BUNDLED = [
  ['Lalezar', 'heavy display, great for game titles'], ['Changa', 'bold geometric'], ['Cairo', 'clean, many weights'],
  ['Tajawal', 'clean text'], ['Noto Sans Arabic Medium', "like GTA VI's subtitles"]
];
var EXTRA_AREAS = { phone: 1, mission_card: 1, car_card: 1, notices: 1 };

// ---- profiles ------------------------------------------------------------
function builtins() { return Array.isArray(cfg.builtins) ? cfg.builtins : []; }
function ownProfiles() { if (!Array.isArray(cfg.profiles)) cfg.profiles = []; return cfg.profiles; }
function isBuiltinId(id) { return builtins().some(function (p) { return p.id === id; }); }
function currentProfile() {
  var id = cfg.profile;
  var p = builtins().find(function (x) { return x.id === id; }) || ownProfiles().find(function (x) { return x.id === id; });
  return p || builtins()[0] || null;
}
function isLocked() { var p = currentProfile(); return !!p && isBuiltinId(p.id); }
function gameName(game) {
  var b = builtins().find(function (x) { return x.id === game; });
  return b ? b.name : game;
}
function areas() { if (!Array.isArray(cfg.areas)) cfg.areas = []; return cfg.areas; }
function areaById(id) { return areas().find(function (a) { return a.id === id; }) || null; }
function writeBack() {
  var p = currentProfile();
  if (!p || isBuiltinId(p.id)) return;
  p.areas = copy(cfg.areas);
  p.style = copy(cfg.style);
  p.pages = copy(cfg.profile_opts);
}
function forgetAreaData() { perArea = {}; }
function selectFirstArea() { selectedId = areas().length ? areas()[0].id : null; }

function setShown(kind, id, on) {
  if (!cfg.shown || typeof cfg.shown !== 'object') cfg.shown = {};
  var p = cfg.profile;
  if (!cfg.shown[p]) cfg.shown[p] = { areas: {}, pages: {} };
  if (!cfg.shown[p][kind]) cfg.shown[p][kind] = {};
  cfg.shown[p][kind][id] = !!on;
}

// ---- saving ----------------------------------------------------------------
save = function (redraw) {
  writeBack();
  if (redraw !== false) drawLayer();
  refreshPlayCards();
  if (saveTimer) clearTimeout(saveTimer);
  $('saved').textContent = '…';
  saveTimer = setTimeout(function () { saveTimer = null; sendSave(); }, 350);
};
function sendSave() {
  return invoke('save_config', { config: cfg }).then(function () {
    $('saved').textContent = t('Saved ✓');
  }, function (e) {
    $('saved').textContent = t('Save failed');
    logError(errText(e));
  });
}
function saveNow() {
  if (saveTimer) { clearTimeout(saveTimer); saveTimer = null; }
  writeBack();
  return sendSave();
}

// Some commands change settings in the program's record themselves (a started
// stream or Sony's window as the source, the offline switch). Their keys are
// taken into this copy at once: the copy is saved whole, and a stale value
// would otherwise go back with the next save.
function takeProgramSettings(keys) {
  return invoke('get_config').then(function (c) {
    if (!loaded || !c || typeof c !== 'object') return;
    keys.forEach(function (k) { if (Object.prototype.hasOwnProperty.call(c, k)) cfg[k] = c[k]; });
    if (keys.indexOf('window_title') >= 0) {
      headerSwitches();
      drawSources();
      var over = $('overlay_window');
      if (over && !cfg.overlay_window) over.value = '';
      drawPartRows();
      drawLayer();
    }
  }, function () {});
}
