// Runs one Plasma desktop script (from standard input) against the screens
// and desktops in the JSON state file named by the first argument, through
// the parts of plasmashell's scripting API that our scripts use: screenCount,
// screenGeometry(i) (only when the state lists "geometries", as {x, y,
// width, height}), desktops(), print(), and per desktop screen, wallpaperPlugin,
// currentConfigGroup, readConfig and writeConfig. As in Plasma, a desktop of
// an activity that is not shown has screen -1, and its own config group (the
// group []) holds "lastScreen" as text. Prints what the script printed and
// saves the changed state; a script that throws prints its error on standard
// error and exits 1.
'use strict';
const fs = require('fs');
const vm = require('vm');

const statePath = process.argv[2];
const state = JSON.parse(fs.readFileSync(statePath, 'utf8'));
const script = fs.readFileSync(0, 'utf8');

function desktopObject(record) {
  let group = [];
  return {
    get screen() { return record.screen; },
    get wallpaperPlugin() { return record.wallpaperPlugin; },
    set wallpaperPlugin(plugin) { record.wallpaperPlugin = String(plugin); },
    get currentConfigGroup() { return group.slice(); },
    set currentConfigGroup(names) { group = Array.from(names, String); },
    readConfig(key, fallback) {
      const name = group.concat([key]).join('/');
      return name in record.config ? record.config[name] : fallback;
    },
    writeConfig(key, value) { record.config[group.concat([key]).join('/')] = value; },
  };
}

let printed = '';
const api = {
  screenCount: state.screenCount,
  desktops: () => state.desktops.map(desktopObject),
  print: (...words) => { printed += words.join(' ') + '\n'; },
};
if (state.geometries) api.screenGeometry = (i) => state.geometries[i];
try {
  vm.runInNewContext(script, api, {timeout: 5000});
} catch (error) {
  process.stderr.write(String(error && error.message ? error.message : error));
  process.exit(1);
}
fs.writeFileSync(statePath, JSON.stringify(state, null, 1));
process.stdout.write(printed);
