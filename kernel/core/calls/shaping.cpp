#include "core/calls/shaping.h"

namespace wex {
namespace {

void _wex_MaybeFreePipeline(wex_Pipeline* pipeline) {
  if (!pipeline->live && pipeline->users == 0) Delete(pipeline);
}

void _wex_MaybeFreeSerializer(wex_Serializer* serializer) {
  if (serializer->live || serializer->users > 0) return;
  Unbind(*serializer);
  --serializer->server->holds;
  Delete(serializer);
}

}  // namespace

void StopUsingSerializerAndPipeline(wex_Call& call) {
  if (wex_Serializer* serializer = std::exchange(call.ca_serializer, nullptr)) {
    --serializer->users;
    _wex_MaybeFreeSerializer(serializer);
  }
  if (wex_Pipeline* pipeline = std::exchange(call.ca_pipeline, nullptr)) {
    --pipeline->users;
    _wex_MaybeFreePipeline(pipeline);
  }
}

void Unbind(wex_Serializer& serializer) {
  Connection* connection = std::exchange(serializer.connection, nullptr);
  if (!connection) return;
  connection->serializer = nullptr;
  connection->NoteChange();
  connection->_wex_MaybeFreeConnection();
}

}  // namespace wex

using namespace wex;

wex_Pipeline* wex_GetPipeline(wex_Error* err) { return New<wex_Pipeline>(err).release(); }

wex_Boolean wex_ReleasePipeline(wex_Pipeline* pipeline, wex_Error* err) {
  if (!pipeline) return Raise(err, kBadParam, bad_param_minor::kInvalid);
  const Lock lock(wex_cmu);
  pipeline->live = false;
  _wex_MaybeFreePipeline(pipeline);
  return Succeed(err);
}

wex_Serializer* wex_GetSerializer(wex_Server* server, wex_Error* err) {
  const Lock lock(server->mutex.get());
  return wex_InnerGetSerializer(server, err);
}

wex_Serializer* wex_InnerGetSerializer(wex_Server* server, wex_Error* err) {
  Owned<wex_Serializer> serializer = New<wex_Serializer>(err, server);
  if (serializer) ++server->holds;
  return serializer.release();
}

wex_Boolean wex_ReleaseSerializer(wex_Serializer* serializer, wex_Error* err) {
  if (!serializer || !serializer->server) return Raise(err, kBadParam, bad_param_minor::kInvalid);
  const ServerLock lock(serializer->server);
  serializer->live = false;
  _wex_MaybeFreeSerializer(serializer);
  return Succeed(err);
}
