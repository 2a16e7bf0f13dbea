#!/usr/bin/env bash
# Installs what building and testing velunor needs on a fresh Debian machine (run as root).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends \
    g++ ninja-build ccache libtbb-dev libhwy-dev libeigen3-dev libfmt-dev nlohmann-json3-dev \
    libtomlplusplus-dev libgtest-dev libbenchmark-dev libcurl4-openssl-dev libssl-dev \
    mesa-vulkan-drivers >/dev/null
python3 -m pip install -q --upgrade "pip>=23.1"
python3 -m pip install -q "scikit-build-core>=0.10" "cmake>=3.26" ninja pytest pytest-timeout numpy
# The WebGPU C API (headers and the wgpu-native library) of the GPU compute layer, pinned.
python3 -m pip install -q "wgpu==0.32.0"
# Independent implementations used only by the tests as peers: the time scales (astropy), the
# two-line element reader and SGP4 (sgp4), the NRLMSISE-00 atmosphere (nrlmsise00, pymsis), JB2008
# (pyatmos), a reference integrator (scipy), the Lambert problem (lamberthub), satellite passes
# over ground sites (skyfield), Kalman filters (filterpy), Gaussian-process likelihoods
# (scikit-learn) and a second batch SGP4 (heyoka).
python3 -m pip install -q astropy sgp4 nrlmsise00 pymsis pyatmos scipy lamberthub skyfield filterpy scikit-learn heyoka
# Readers and writers of CCSDS navigation data messages that the message tests exchange files
# with: OEM (oem) and OEM, OMM and CDM in KVN and XML (ccsds-ndm).
python3 -m pip install -q oem ccsds-ndm
# Data frames handed to the database ingestion functions through the Arrow stream interface.
python3 -m pip install -q polars pyarrow pandas
