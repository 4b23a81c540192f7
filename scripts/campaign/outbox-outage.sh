#!/usr/bin/env bash
# The outage test with the service gone for 90 s (ctest runs it with 15):
# every ad report of the outage must arrive with its playTime and the status
# keep its 9-s pace.  scripts/campaign/outbox-outage.sh [BUILD] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
seconds=${2:-90}
KOVA_CLOCK_SET=0 KOVA_OUTAGE_SECONDS=$seconds "$build/bin/outbox_outage_tests"
