#!/usr/bin/env bash
# Signs an update package for the updater:
#   scripts/sign-update.sh [--version N] ZIP KEY
# writes manifest.json (the version and every other entry with its size and
# SHA-256) and manifest.sig (the Ed25519 signature of the manifest's bytes,
# base64, one line) into the root of ZIP, replacing any earlier pair. KEY is
# the private key in PEM form (openssl genpkey -algorithm ed25519); only its
# public half ("openssl pkey -in KEY -pubout") goes to the terminals.
# The version is the number the service offers for the package; without
# --version it is read from the package's Ver.ini.
set -euo pipefail

usage() {
  echo "usage: $0 [--version N] ZIP KEY" >&2
  exit 2
}

version=""
if [[ ${1:-} == --version ]]; then
  version=${2:-}
  [[ $version =~ ^[0-9]+$ ]] || { echo "sign-update: --version needs a whole number" >&2; exit 2; }
  shift 2
fi
(($# == 2)) || usage
zip=$1
key=$2
[[ -f $zip ]] || { echo "sign-update: no package $zip" >&2; exit 1; }
[[ -f $key ]] || { echo "sign-update: no key $key" >&2; exit 1; }
if ! openssl pkey -in "$key" -noout 2>/dev/null; then
  echo "sign-update: $key is no private key in PEM form" >&2
  exit 1
fi
if ! openssl pkey -in "$key" -text -noout 2>/dev/null | grep -q '^ED25519 Private-Key'; then
  echo "sign-update: $key is not an Ed25519 key (openssl genpkey -algorithm ed25519)" >&2
  exit 1
fi

KOVA_SIGN_VERSION=$version python3 - "$zip" "$key" <<'EOF'
import hashlib, json, os, subprocess, sys, tempfile, zipfile, base64

zip_path, key = sys.argv[1], sys.argv[2]
signed = ("manifest.json", "manifest.sig")

def norm(name):
    parts = [p for p in name.replace("\\", "/").split("/") if p not in ("", ".")]
    return "/".join(parts)

with zipfile.ZipFile(zip_path) as z:
    infos = [i for i in z.infolist() if norm(i.filename) not in signed]
    version = os.environ.get("KOVA_SIGN_VERSION", "")
    if not version:
        ver = [i for i in infos if norm(i.filename) == "Ver.ini"]
        if not ver:
            sys.exit("sign-update: the package has no Ver.ini; give --version N")
        version = z.read(ver[0]).decode("ascii", "replace").strip()
        if not version.isdigit():
            sys.exit("sign-update: Ver.ini of the package holds no number; give --version N")
    files, seen = [], set()
    for i in infos:
        if i.is_dir():
            continue
        name = norm(i.filename)
        if name in seen:
            sys.exit("sign-update: %s is packed twice; the updater would refuse it" % name)
        seen.add(name)
        data = z.read(i)
        files.append({"path": name, "size": len(data), "sha256": hashlib.sha256(data).hexdigest()})
    manifest = json.dumps({"version": int(version), "files": files}, separators=(",", ":"))

    with tempfile.TemporaryDirectory() as tmp:
        mpath = os.path.join(tmp, "manifest.json")
        with open(mpath, "w", encoding="utf-8") as f:
            f.write(manifest)
        sig = subprocess.run(["openssl", "pkeyutl", "-sign", "-inkey", key, "-rawin", "-in", mpath],
                             check=True, capture_output=True).stdout
        out = zip_path + ".signing"
        with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as w:
            for i in infos:
                w.writestr(i, z.read(i))
            w.writestr("manifest.json", manifest)
            w.writestr("manifest.sig", base64.b64encode(sig).decode("ascii") + "\n")
os.replace(out, zip_path)
print("sign-update: %s signed for version %s (%d files)" % (zip_path, version, len(files)))
EOF
