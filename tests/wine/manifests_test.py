#!/usr/bin/env python3
"""manifests_test.py FOLDER ZIP INSTALLER VERSION URL: the winget manifests (version,
installer and default locale, schema 1.12.0) and the Scoop manifest in FOLDER list
this version, download ZIP and INSTALLER from URL's download/VERSION/ and carry
their SHA-256; winget's installs in either scope, silently, and Scoop's names
files that are in the zip."""
import hashlib
import json
import os
import sys
import zipfile

import yaml

folder, zip_path, installer_path, version, url = sys.argv[1:6]
if not url.endswith("/"):
    url += "/"
download = f"{url}download/{version}/"
faults = []


def expect(condition, message):
    if not condition:
        faults.append(message)


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def load(name):
    with open(os.path.join(folder, name), encoding="utf-8") as f:
        return yaml.safe_load(f)


package = "Kelpforge.KelpforgeTunnel"
manifests = {kind: load(f"{package}{suffix}.yaml")
             for kind, suffix in [("version", ""), ("installer", ".installer"),
                                  ("defaultLocale", ".locale.en-US")]}
for kind, manifest in manifests.items():
    for field, value in [("PackageIdentifier", package), ("PackageVersion", version),
                         ("ManifestType", kind), ("ManifestVersion", "1.12.0")]:
        expect(manifest.get(field) == value, f"{kind}: {field} is {manifest.get(field)!r}, not {value!r}")
expect(manifests["version"].get("DefaultLocale") == "en-US", "version: no DefaultLocale en-US")

installer = manifests["installer"]
expect(installer.get("InstallerType") == "nullsoft", "installer: not a nullsoft installer")
switches = installer.get("InstallerSwitches", {})
expect(switches.get("Silent") == "/S" and switches.get("SilentWithProgress") == "/S",
       f"installer: silent switches {switches}")
expect(set(installer.get("InstallModes", [])) >= {"silent", "silentWithProgress"},
       "installer: no silent install modes")
expect(installer.get("ProductCode") == "KelpforgeTunnel",
       "installer: ProductCode is not the uninstall entry's name")
# The installer's statuses of failure (docs/windows.md), each with what winget
# tells the user.
codes = {entry.get("InstallerReturnCode"): entry.get("ReturnResponse")
         for entry in installer.get("ExpectedReturnCodes", [])}
expect(codes == {1: "cancelledByUser", 3: "invalidParameter", 4: "packageInUse",
                 5: "contactSupport"}, f"installer: ExpectedReturnCodes are {codes}")
scopes = {}
for entry in installer.get("Installers", []):
    scopes[entry.get("Scope")] = entry
    expect(entry.get("Architecture") == "x64", f"installer: {entry.get('Scope')} is not x64")
    expect(entry.get("InstallerUrl") == download + os.path.basename(installer_path),
           f"installer: InstallerUrl {entry.get('InstallerUrl')!r}")
    expect(entry.get("InstallerSha256") == sha256(installer_path).upper(),
           f"installer: {entry.get('Scope')}'s InstallerSha256 is not the installer's")
expect(sorted(scopes) == ["machine", "user"], f"installer: scopes {sorted(scopes)}")
custom = {scope: entry.get("InstallerSwitches", {}).get("Custom") for scope, entry in scopes.items()}
expect(custom == {"user": "/CurrentUser", "machine": "/AllUsers"}, f"installer: scope switches {custom}")

locale = manifests["defaultLocale"]
for field, value in [("PackageLocale", "en-US"), ("PackageName", "Kelpforge Tunnel"),
                     ("Publisher", "Kelpforge"), ("License", "MIT"), ("PackageUrl", url),
                     ("PublisherUrl", url)]:
    expect(locale.get(field) == value, f"defaultLocale: {field} is {locale.get(field)!r}")
expect(bool(locale.get("ShortDescription")), "defaultLocale: no ShortDescription")

with open(os.path.join(folder, "kelpforge-tunnel.json"), encoding="utf-8") as f:
    scoop = json.load(f)
expect(scoop.get("version") == version, f"scoop: version {scoop.get('version')!r}")
expect(scoop.get("homepage") == url and scoop.get("license") == "MIT", "scoop: homepage or licence")
app = scoop.get("architecture", {}).get("64bit", {})
expect(app.get("url") == download + os.path.basename(zip_path), f"scoop: url {app.get('url')!r}")
expect(app.get("hash") == sha256(zip_path), "scoop: the hash is not the zip's")
with zipfile.ZipFile(zip_path) as archive:
    members = set(archive.namelist())
inside = app.get("extract_dir", "") + "/"
expect(inside + scoop.get("bin", "") in members, f"scoop: bin {scoop.get('bin')!r} is not in the zip")
for shortcut in scoop.get("shortcuts", []):
    expect(inside + shortcut[0] in members, f"scoop: shortcut to {shortcut[0]!r} not in the zip")
    expect(len(shortcut) < 4 or inside + shortcut[3] in members,
           f"scoop: the shortcut's icon {shortcut[3:]} is not in the zip")
expect(len(scoop.get("shortcuts", [])) == 1, "scoop: not one shortcut")

for fault in faults:
    print("FAIL:", fault, file=sys.stderr)
if not faults:
    print("the winget and Scoop manifests list the built zip and installer")
sys.exit(1 if faults else 0)
