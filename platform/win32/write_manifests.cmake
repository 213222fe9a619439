# cmake -DOUT=FOLDER -DVERSION=V -DURL=ADDRESS -DZIP=FILE -DINSTALLER=FILE -P write_manifests.cmake:
# writes into FOLDER the manifests that list this version where Windows users
# look for programs: winget's three files (version, installer, default locale;
# schema 1.12.0, the newest winget-pkgs' validation takes), with the installer's
# statuses of failure, for the installer in either scope, and Scoop's, for the zip.
# Both download from ADDRESS/download/V/ and carry the file's SHA-256.
foreach(name OUT VERSION URL ZIP INSTALLER)
  if(NOT DEFINED ${name} OR "${${name}}" STREQUAL "")
    message(FATAL_ERROR "write_manifests.cmake: -D${name}= is missing")
  endif()
endforeach()
if(NOT URL MATCHES "^https://[^/\"' ]+(/[^\"' ]*)?$")
  message(FATAL_ERROR "KELPFORGE_PROJECT_URL is \"${URL}\": it takes the project's https:// address")
endif()
if(NOT URL MATCHES "/$")
  string(APPEND URL "/")
endif()
set(download "${URL}download/${VERSION}/")
get_filename_component(zip_name "${ZIP}" NAME)
string(REGEX REPLACE "\\.zip$" "" zip_folder "${zip_name}")
get_filename_component(installer_name "${INSTALLER}" NAME)
file(SHA256 "${ZIP}" zip_sha256)
file(SHA256 "${INSTALLER}" installer_sha256)
string(TOUPPER "${installer_sha256}" installer_sha256)

set(id Kelpforge.KelpforgeTunnel)
set(summary "Fly down an endless textured tunnel")
set(schema "# yaml-language-server: $schema=https://aka.ms/winget-manifest")
file(MAKE_DIRECTORY "${OUT}")
file(WRITE "${OUT}/${id}.yaml" "${schema}.version.1.12.0.schema.json
PackageIdentifier: ${id}
PackageVersion: ${VERSION}
DefaultLocale: en-US
ManifestType: version
ManifestVersion: 1.12.0
")

# One installer, two scopes: for the user alone with no administrator's rights,
# or for all users, which asks for them itself. ProductCode is the name of its
# entry among installed programs, by which winget finds it installed.
set(installer_entry "  InstallerUrl: ${download}${installer_name}
  InstallerSha256: ${installer_sha256}")
file(WRITE "${OUT}/${id}.installer.yaml" "${schema}.installer.1.12.0.schema.json
PackageIdentifier: ${id}
PackageVersion: ${VERSION}
InstallerType: nullsoft
InstallModes:
- interactive
- silent
- silentWithProgress
InstallerSwitches:
  Silent: /S
  SilentWithProgress: /S
UpgradeBehavior: install
ExpectedReturnCodes:
- InstallerReturnCode: 1
  ReturnResponse: cancelledByUser
- InstallerReturnCode: 3
  ReturnResponse: invalidParameter
- InstallerReturnCode: 4
  ReturnResponse: packageInUse
- InstallerReturnCode: 5
  ReturnResponse: contactSupport
ProductCode: KelpforgeTunnel
MinimumOSVersion: 6.1.0.0
Installers:
- Architecture: x64
  Scope: user
${installer_entry}
  InstallerSwitches:
    Custom: /CurrentUser
- Architecture: x64
  Scope: machine
${installer_entry}
  InstallerSwitches:
    Custom: /AllUsers
  ElevationRequirement: elevatesSelf
ManifestType: installer
ManifestVersion: 1.12.0
")

file(WRITE "${OUT}/${id}.locale.en-US.yaml" "${schema}.defaultLocale.1.12.0.schema.json
PackageIdentifier: ${id}
PackageVersion: ${VERSION}
PackageLocale: en-US
Publisher: Kelpforge
PublisherUrl: ${URL}
PackageName: Kelpforge Tunnel
PackageUrl: ${URL}
License: MIT
Copyright: Copyright (c) 2026 the Kelpforge Tunnel authors
ShortDescription: ${summary}
Description: An endless flight down a textured tunnel, drawn in software at 320 x 240 and shown over the whole screen, with a screen saver of the same tunnel.
Moniker: kelpforge-tunnel
Tags:
- demo
- demoscene
- screensaver
- tunnel
ManifestType: defaultLocale
ManifestVersion: 1.12.0
")

# Scoop's: the zip unpacked into the app's folder, the exe on the PATH and in
# the Start menu with the square icon; autoupdate names where later versions lie.
file(WRITE "${OUT}/kelpforge-tunnel.json" "{
    \"version\": \"${VERSION}\",
    \"description\": \"${summary}\",
    \"homepage\": \"${URL}\",
    \"license\": \"MIT\",
    \"architecture\": {
        \"64bit\": {
            \"url\": \"${download}${zip_name}\",
            \"hash\": \"${zip_sha256}\",
            \"extract_dir\": \"${zip_folder}\"
        }
    },
    \"bin\": \"kelpforge-tunnel.exe\",
    \"shortcuts\": [
        [
            \"kelpforge-tunnel.exe\",
            \"Kelpforge Tunnel\",
            \"\",
            \"kelpforge-tunnel.ico\"
        ]
    ],
    \"checkver\": {
        \"url\": \"${URL}\",
        \"regex\": \"kelpforge-tunnel-([\\\\d.]+)-win64\\\\.zip\"
    },
    \"autoupdate\": {
        \"architecture\": {
            \"64bit\": {
                \"url\": \"${URL}download/$version/kelpforge-tunnel-$version-win64.zip\",
                \"extract_dir\": \"kelpforge-tunnel-$version-win64\"
            }
        }
    }
}
")
