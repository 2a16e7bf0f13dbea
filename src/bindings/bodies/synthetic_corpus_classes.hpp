// The Python classes of synthetic corpora in `velunor.bodies`: the population, sparse and cluster
// records, the corpus configuration and the generated corpus.
#pragma once

#include "bindings/class_info.hpp"
#include "objects/synthetic_corpus.hpp"

VELUNOR_CLASS_INFO(velunor::bodies::RegimePopulation, "RegimePopulation");
VELUNOR_CLASS_INFO(velunor::bodies::ConfusableCluster, "ConfusableCluster");
VELUNOR_CLASS_INFO(velunor::bodies::SparsePopulation, "SparsePopulation");
VELUNOR_CLASS_INFO(velunor::bodies::SyntheticCorpusConfig, "SyntheticCorpusConfig");
VELUNOR_CLASS_INFO(velunor::bodies::SyntheticCorpus, "SyntheticCorpus");
