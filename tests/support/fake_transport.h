// A scripted transport for invocation tests: profiles of a tag of its own,
// clients that act out one outcome per call (success, a send that never
// went out, a request lost after it was written, an exception in a reply),
// and a connection whose messages land in memory.
#pragma once
#include "cdr_test_streams.h"
#include "cindral/call_info.h"
#include "cindral/idl_types.h"
#include "cindral/mapping.h"
#include "cindral/object_record.h"
#include "cindral/request.h"
#include "cindral/system_exception.h"
#include "cindral/transport.h"
#include "giop/connection.h"
#include "iop/sequence_stream.h"

#include <deque>
#include <memory>
#include <vector>

constexpr uint32_t kFakeTag = 0x7E570001;

// Messages go to `sent`, each one whole; a flush can be made to fail.
class FakeConnection : public GIOP_Transport::Connection {
 public:
  CDR::InStream* new_in_stream() override { return nullptr; }
  CDR::OutStream* new_out_stream() override {
    lock_send();
    return new Stream(*this);
  }

  std::vector<Bytes> sent;
  bool fail_flush = false;

 protected:
  Raw receive_some(uint8_t*, uint32_t, Deadline) override { return Raw{0, false}; }
  void shut_down() override {}

 private:
  class Stream : public _IOP_SequenceOutStream {
   public:
    explicit Stream(FakeConnection& owner) : _IOP_SequenceOutStream(64), owner_(owner) {}
    ~Stream() override {
      if (flushed_) owner_.sent.emplace_back(buffer_, buffer_ + length_);
    }
    bool flush() override {
      flushed_ = !owner_.fail_flush;
      return flushed_;
    }

   private:
    FakeConnection& owner_;
    bool flushed_ = false;
  };
};

enum class Outcome {
  kSuccess,        // the request went out and its reply came back
  kNotSent,        // the connection was already dead: CommunicationFailure, completed NO
  kLostAfterSend,  // written whole, then the connection broke: CommunicationFailure, MAYBE
  kReplySystem,    // a reply carrying a system exception (the peer said completed NO)
  kReplyUser,      // a reply carrying a user exception
};

// What every client of a test did, in order of creation.
struct FakeLog {
  int clients_made = 0;
  std::vector<int> invokes;  // per client
  std::vector<std::string> operations;
};

class FakeClient : public _Cindral_Transport_RPC_Client {
 public:
  FakeClient(int index, Outcome outcome, FakeLog& log) : index_(index), outcome_(outcome), log_(log) {
    connection_->add_ref();
  }
  ~FakeClient() override { connection_->release(); }

  bool invoke(_Cindral_Request::Body& request) override {
    ++log_.invokes[size_t(index_)];
    log_.operations.push_back(request.operation().c_str() != nullptr ? request.operation().c_str() : "");
    _Cindral_CallInfo* info = request.call_info();
    switch (outcome_) {
      case Outcome::kNotSent:
        _Cindral_SystemException::record(info, _Cindral_SystemException::kCommunicationFailure,
                                         _Cindral_CompletionStatus::COMPLETED_NO);
        return false;
      case Outcome::kLostAfterSend:
        request.set_written();
        _Cindral_SystemException::record(info, _Cindral_SystemException::kCommunicationFailure);
        return false;
      case Outcome::kReplySystem:
        request.set_written();
        _Cindral_SystemException::record(info, _Cindral_SystemException::kTransient,
                                         _Cindral_CompletionStatus::COMPLETED_NO);
        return true;
      case Outcome::kReplyUser: {
        request.set_written();
        static _Cindral_IDL_ExceptType type(_Cindral_String("IDL:Scan/Busy:1.0"), _Cindral_String("Busy"),
                                            std::vector<_Cindral_String>{}, std::vector<_Cindral_TypeRef>{}, 0);
        _Cindral_ValueHolder user =
            _VEK_Mapping::instance().make_representation(_Cindral_TypeRef(&type), 0, nullptr).create_value();
        if (_Cindral_CallException* pending = _Cindral_CallException::find_or_create(info))
          pending->set_exception(user.object(), CINDRAL_ADOPT);
        return true;
      }
      case Outcome::kSuccess: break;
    }
    request.set_written();
    if (_Cindral_ArgList* arguments = request.arguments()) {
      // The request goes out, and the reply sets a boolean result to true.
      CDR::OutStream* out = connection_->new_out_stream();
      const bool marshalled = arguments->marshal_in(*out);
      if (!connection_->finish_out_stream(out) || !marshalled) return false;
      if (auto* result = static_cast<int32_t*>(arguments->result().value().extract_simple(tk_boolean))) *result = 1;
    }
    return true;
  }
  _Cindral_Transport_ListeningPoint* listening_point() override { return connection_; }

  FakeConnection* connection() const { return connection_; }
  int index() const { return index_; }

 private:
  int index_;
  Outcome outcome_;
  FakeLog& log_;
  FakeConnection* connection_ = new FakeConnection;
};

// Keeps the client a transport bound through it.
class FakeProfile : public _IOP_ProfileBase {
 public:
  FakeProfile() : _IOP_ProfileBase(kFakeTag) {}
  ~FakeProfile() override { unbind(); }

  _IOP_OctetSeq body() const override {
    static const uint8_t octets[] = {1, 0xFA, 0x4E};
    return _IOP_OctetSeq(3, octets);
  }
  _Cindral_ClientRef client() const override { return _Cindral_ClientRef(client_); }
  void unbind() override {
    if (client_ != nullptr) client_->release();
    client_ = nullptr;
  }
  void keep(_Cindral_Transport_RPC_Client* client) {
    unbind();
    client_ = client;
  }

 private:
  _Cindral_Transport_RPC_Client* client_ = nullptr;
};

// Binds the fake profiles of a record, each new client acting out the next
// scripted outcome (success once the script is used up).
class FakeTransport : public _Cindral_Transport_Info {
 public:
  FakeTransport(const char* name, FakeLog& log) : name_(name), log_(log) {}

  _IOP_Profile bind(_Cindral_ObjectRecord* record, _Cindral_CallInfo*) override {
    ++binds;
    _IOP_ProfileIter it = record->profile_iter(kFakeTag);
    _IOP_Profile profile;
    if (!it.current(&profile)) return {};
    auto* fake = static_cast<FakeProfile*>(profile.get());
    if (!fake->client().is_null()) return profile;
    if (!reachable) return {};
    const Outcome outcome = script.empty() ? Outcome::kSuccess : script.front();
    if (!script.empty()) script.pop_front();
    log_.invokes.push_back(0);
    fake->keep(new FakeClient(log_.clients_made++, outcome, log_));
    return profile;
  }
  _Cindral_String name() const override { return _Cindral_String(name_); }
  void rediscovered(_Cindral_ObjectRecord*) override { ++rediscoveries; }

  std::deque<Outcome> script;
  bool reachable = true;
  int binds = 0;
  int rediscoveries = 0;

 private:
  const char* name_;
  FakeLog& log_;
};

// A record of one fresh fake profile (the caller owns one reference).
inline _Cindral_ObjectRecord* new_fake_record(const char* type_id = "IDL:Scan2:1.0") {
  _IOP_ProfileList profiles;
  profiles.push_back(_IOP_Profile::adopt(new FakeProfile));
  return find_or_create_object_record(_Cindral_String(type_id), profiles);
}
