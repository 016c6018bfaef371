// The explorer host over the in-memory storage graph (Linux build only).
#include "sim/explorer/explorer_host.h"
#include "sim/yxs/graph/yxs_graph.h"

namespace explorersim {

Explorer::Explorer(yxsgraph::Graph* graph) : Explorer() {
  if (graph == nullptr) return;
  IyxsStorage* storage = graph->storage();
  addStorage(storage);
  storage->Release();
}

}  // namespace explorersim
