// The server object: the listening socket, the connections, and the
// handling of each request. Everything here runs on the main context the
// server is attached to; only RTP packets leave from streaming threads.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <tlx/rtsp/rtsp_server.h>

#include <charconv>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media.h"
#include "pool_internal.h"
#include "rtp_output.h"
#include "rtsp_fields.h"
#include "rtsp_message.h"
#include "sdp.h"

namespace tlx::rtsp {

namespace {

constexpr const char *kDefaultAddress = "127.0.0.1";
constexpr const char *kDefaultService = "8554";
constexpr const char *kPublicMethods = "OPTIONS, DESCRIBE, SETUP, PLAY, PAUSE, TEARDOWN, GET_PARAMETER";
constexpr std::size_t kMaxConnections = 256;
constexpr std::size_t kMaxSessionsPerConnection = 16;
constexpr std::size_t kReadSize = 16384;
constexpr gint64 kIdleTimeoutUs = gint64{kSessionTimeoutSeconds} * G_USEC_PER_SEC;
constexpr guint kCheckSeconds = 2;  // how often a connection is looked at for idling or a stalled client
constexpr gint64 kStallTimeoutUs = 20 * G_USEC_PER_SEC;  // a client that reads nothing while data waits
constexpr gint64 kPrerollTimeoutUs = 10 * G_USEC_PER_SEC;
constexpr guint kWaitPollMs = 1;  // how often a waiting request looks at its preroll or seek
constexpr std::size_t kMaxBufferedInput = 131072;  // more than one whole request or interleaved frame
constexpr int kListenBacklog = 64;
constexpr int kSendBufferBytes = 262144;

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Response;

// A request that waits for its media (a preroll or a seek): poll is asked
// from a timer until it is no longer pending, then answer makes the reply.
struct Wait {
  std::function<Media::Readiness()> poll;
  std::function<Response(Media::Readiness)> answer;
};

struct Response {
  int code = 200;
  Headers headers;
  std::string body;
  Media *play_after = nullptr;  // start playing once written
  // Not yet answerable: the media of this path is to be made first, then
  // the request handled again.
  std::optional<std::string> needs_media;
  std::optional<Wait> wait;  // not yet answerable: answered once this is done
};

Response media_first(const std::string &path) {
  Response r;
  r.needs_media = path;
  return r;
}

Response status(int code) {
  Response r;
  r.code = code;
  return r;
}

struct ServerState;

struct Connection {
  ServerState *server = nullptr;
  GSocket *socket = nullptr;  // owned
  GSource *source = nullptr;  // owned
  GSource *check_timer = nullptr;  // owned
  std::shared_ptr<ConnectionWriter> writer;
  GInetAddress *peer = nullptr;  // owned
  std::string peer_text;
  std::string input;
  gint64 last_activity_us = 0;
  std::unique_ptr<Media> described;  // made by DESCRIBE, taken by the SETUP that follows
  // A request waiting for its media to preroll or seek; the connection's
  // later requests wait behind it.
  std::optional<Request> waiting;
  std::optional<Wait> wait;
  std::unique_ptr<Media> preparing;  // the media a waiting request makes
  GSource *wait_timer = nullptr;     // owned; polls the wait

  void stop_waiting() {
    if (wait_timer) {
      g_source_destroy(wait_timer);
      g_source_unref(wait_timer);
    }
    wait_timer = nullptr;
    preparing.reset();
    wait.reset();
    waiting.reset();
  }

  ~Connection() {
    stop_waiting();
    for (GSource *s : {source, check_timer}) {
      if (s) {
        g_source_destroy(s);
        g_source_unref(s);
      }
    }
    g_clear_object(&peer);
    g_clear_object(&socket);
  }
};

struct ServerState {
  std::string address = kDefaultAddress;
  std::string service = kDefaultService;
  TlxRtspMountPoints *mounts = tlx_rtsp_mount_points_new();
  TlxRtspSessionPool *pool = session_pool_new();
  GSocket *listener = nullptr;
  GSource *listen_source = nullptr;
  GInetAddress *local = nullptr;
  guint port = 0;
  std::map<Connection *, std::unique_ptr<Connection>> connections;

  ~ServerState() {
    for (auto &[key, connection] : connections) {
      connection->writer->close();
      session_pool_table(pool).remove_owned_by(connection.get());
    }
    connections.clear();
    if (listen_source) {
      g_source_destroy(listen_source);
      g_source_unref(listen_source);
    }
    g_clear_object(&listener);
    g_clear_object(&local);
    g_object_unref(pool);
    g_object_unref(mounts);
  }
  SessionTable &sessions() { return session_pool_table(pool); }
};

// Ends a connection: its writes stop first, so that nothing more is
// queued for it while its sessions' pipelines stop.
void close_connection(Connection *c) {
  ServerState *server = c->server;
  c->writer->close();
  if (const std::uint64_t dropped = c->writer->dropped_frames()) {
    g_debug("%s: %" G_GUINT64_FORMAT " media frames dropped for a client that did not read them",
            c->peer_text.c_str(), dropped);
  }
  server->sessions().remove_owned_by(c);
  server->connections.erase(c);
}

// --- Requests ---------------------------------------------------------------

// The request URI without a stream control or trailing '/'.
std::string media_url(const std::string &uri) {
  std::string url = uri;
  while (!url.empty() && url.back() == '/') url.pop_back();
  const std::size_t slash = url.rfind('/');
  if (slash != std::string::npos && url.compare(slash + 1, 7, "stream=") == 0) url.erase(slash);
  return url;
}

TlxRtspMediaFactory *find_factory(ServerState &server, const std::string &path) {
  return path.empty() ? nullptr : tlx_rtsp_mount_points_match(server.mounts, path.c_str());
}

Response handle_options(const Request &) {
  Response r;
  r.headers.emplace_back("Public", kPublicMethods);
  return r;
}

Response handle_describe(Connection &c, const Request &request) {
  const std::string path = request_path(request.uri);
  if (path.empty()) return status(400);
  g_autoptr(TlxRtspMediaFactory) factory = find_factory(*c.server, path);
  if (!factory) return status(404);
  if (!c.described || c.described->path() != path) return media_first(path);
  std::unique_ptr<Media> media = std::move(c.described);
  std::vector<SdpStream> streams;
  for (std::size_t i = 0; i < media->n_streams(); ++i) streams.push_back(media->stream_format(i));
  Response r;
  r.headers.emplace_back("Content-Type", "application/sdp");
  r.headers.emplace_back("Content-Base", media_url(request.uri) + "/");
  r.body = build_sdp(c.server->address, static_cast<std::uint64_t>(g_get_real_time()), media->duration(), streams);
  c.described = std::move(media);
  return r;
}

std::string hex32(std::uint32_t v) {
  char text[9];
  g_snprintf(text, sizeof text, "%08X", v);
  return text;
}

// The output for one stream and the Transport text that answers it;
// nullptr when no UDP ports could be bound.
std::shared_ptr<RtpOutput> make_output(Connection &c, const Transport &t, Media &media, std::size_t stream,
                                       std::string &reply) {
  const std::string ssrc = ";ssrc=" + hex32(media.ssrc(stream)) + ";mode=\"PLAY\"";
  if (t.kind == Transport::Kind::kInterleaved) {
    const unsigned channel = t.channel.value_or(static_cast<std::uint8_t>(2 * stream));
    if (channel > 254) return nullptr;
    reply = "RTP/AVP/TCP;unicast;interleaved=" + std::to_string(channel) + "-" + std::to_string(channel + 1) + ssrc;
    return std::make_shared<InterleavedOutput>(c.writer, static_cast<std::uint8_t>(channel));
  }
  std::unique_ptr<UdpOutput> udp = UdpOutput::open(c.server->local, c.peer, t.client_rtp_port, t.client_rtcp_port, nullptr);
  if (!udp) return nullptr;
  const unsigned port = udp->server_rtp_port();
  reply = "RTP/AVP;unicast;client_port=" + std::to_string(t.client_rtp_port) + "-" +
          std::to_string(t.client_rtcp_port) + ";server_port=" + std::to_string(port) + "-" +
          std::to_string(port + 1) + ssrc;
  return udp;
}

Response handle_setup(Connection &c, const Request &request) {
  ServerState &server = *c.server;
  const StreamPath target = split_stream(request_path(request.uri));
  g_autoptr(TlxRtspMediaFactory) factory = find_factory(server, target.media);
  if (!factory) return status(404);
  const std::string *transport_header = request.header("Transport");
  if (!transport_header) return status(400);
  const TransportChoice choice = choose_transport(*transport_header, c.peer_text);
  if (!choice.transport) return status(461);

  Session *session = nullptr;
  Media *media = nullptr;
  std::unique_ptr<Media> new_media;
  if (const std::string *session_header = request.header("Session")) {
    session = server.sessions().find(session_id(*session_header), &c);
    if (!session) return status(454);
    if (session->media->path() != target.media) return status(455);
    media = session->media.get();
  } else {
    if (server.sessions().count_owned_by(&c) >= kMaxSessionsPerConnection ||
        server.sessions().size() >= kMaxSessions) {
      return status(453);
    }
    if (!c.described || c.described->path() != target.media) return media_first(target.media);
    new_media = std::move(c.described);
    media = new_media.get();
  }

  std::size_t stream = target.stream.value_or(0);
  if (!target.stream && media->n_streams() != 1) return status(459);
  if (stream >= media->n_streams()) return status(404);
  if (media->playing()) return status(455);
  std::string transport_reply;
  std::shared_ptr<RtpOutput> output = make_output(c, *choice.transport, *media, stream, transport_reply);
  if (!output) return status(503);
  if (!session) session = server.sessions().create(&c, std::move(new_media));
  media->set_output(stream, std::move(output));
  Response r;
  r.headers.emplace_back("Transport", transport_reply);
  r.headers.emplace_back("Session", session->id + ";timeout=" + std::to_string(kSessionTimeoutSeconds));
  return r;
}

// The session a request names, or nullptr.
Session *named_session(Connection &c, const Request &request) {
  const std::string *header = request.header("Session");
  return header ? c.server->sessions().find(session_id(*header), &c) : nullptr;
}

Response with_session(Response r, const Session &session) {
  r.headers.emplace_back("Session", session.id + ";timeout=" + std::to_string(kSessionTimeoutSeconds));
  return r;
}

std::string npt_range(std::uint64_t start_ns, std::optional<std::uint64_t> end_ns) {
  return "npt=" + npt_seconds(start_ns) + "-" + (end_ns ? npt_seconds(*end_ns) : std::string());
}

std::string range_now(const Media &media) { return npt_range(media.position(), media.end()); }

// A range the media holds: a start before its end, an end not past it.
// Without a known duration any range is tried.
bool range_fits(const NptRange &range, const Media &media) {
  const auto duration = media.duration();
  if (!duration) return true;
  if (range.start_ns && *range.start_ns >= *duration) return false;
  return !range.end_ns || *range.end_ns <= *duration;
}

// The answer to PLAY once the media stands where it is to start (start_ns):
// the range it plays and, for each stream set up, the first packet to come
// and the timestamp of the start.
Response play_reply(const Request &request, Session &session, std::uint64_t start_ns) {
  Media &media = *session.media;
  const std::string base = media_url(request.uri);
  std::string rtp_info;
  for (std::size_t i = 0; i < media.n_streams(); ++i) {
    if (!media.has_output(i)) continue;
    if (!rtp_info.empty()) rtp_info += ",";
    rtp_info += "url=" + base + "/stream=" + std::to_string(i) + ";seq=" + std::to_string(media.next_sequence(i)) +
                ";rtptime=" + std::to_string(media.timestamp_at(i, start_ns));
  }
  Response r;
  r.headers.emplace_back("Range", npt_range(start_ns, media.end()));
  r.headers.emplace_back("RTP-Info", rtp_info);
  if (!media.playing()) r.play_after = &media;
  return with_session(std::move(r), session);
}

// A PLAY that moves the stream is answered once the seek has prerolled;
// the session is looked up again then, in case it ended meanwhile.
Response play_after_seek(Connection &c, const Request &request, Session &session, std::uint64_t start_ns,
                         std::optional<std::uint64_t> end_ns) {
  if (!session.media->seek(start_ns, end_ns, kPrerollTimeoutUs)) return status(457);
  const std::string id = session.id;
  Response r;
  r.wait = Wait{[&c, id] {
                  Session *s = c.server->sessions().find(id, &c);
                  return s ? s->media->poll_seek() : Media::Readiness::kFailed;
                },
                [&c, id, request, start_ns](Media::Readiness readiness) {
                  Session *s = c.server->sessions().find(id, &c);
                  if (!s) return status(454);
                  if (readiness != Media::Readiness::kReady) return status(503);
                  return play_reply(request, *s, start_ns);
                }};
  return r;
}

// PLAY with a Range seeks to its start (a start of "now" keeps the place,
// an end alone seeks where the stream stands to set it); without one, or
// at the start of a stream not yet played, the stream goes on as it is.
Response handle_play(Connection &c, const Request &request) {
  Session *session = named_session(c, request);
  if (!session) return status(454);
  Media &media = *session->media;
  const std::string path = split_stream(request_path(request.uri)).media;
  if (path != media.path()) return status(404);
  std::optional<NptRange> range;
  if (const std::string *header = request.header("Range")) {
    range = parse_range(*header);
    if (!range || !range_fits(*range, media)) return status(457);
  }
  const bool moves = range && (range->end_ns || (range->start_ns && !(*range->start_ns == 0 && media.at_start())));
  if (!moves) return play_reply(request, *session, media.position());
  return play_after_seek(c, request, *session, range->start_ns.value_or(media.position()), range->end_ns);
}

Response handle_pause(Connection &c, const Request &request) {
  Session *session = named_session(c, request);
  if (!session) return status(454);
  if (session->media->playing() && !session->media->pause()) return status(500);
  Response r;
  r.headers.emplace_back("Range", range_now(*session->media));
  return with_session(std::move(r), *session);
}

Response handle_teardown(Connection &c, const Request &request) {
  Session *session = named_session(c, request);
  if (!session) return status(454);
  c.server->sessions().remove(session->id);
  return status(200);
}

// A keep-alive: any request already refreshed the connection's sessions.
Response handle_get_parameter(Connection &c, const Request &request) {
  if (!request.header("Session")) return status(200);
  Session *session = named_session(c, request);
  if (!session) return status(454);
  return with_session(status(200), *session);
}

Response handle_request(Connection &c, const Request &request) {
  if (const std::string *require = request.header("Require")) {
    Response r = status(551);
    r.headers.emplace_back("Unsupported", *require);
    return r;
  }
  const std::string &m = request.method;
  if (m == "OPTIONS") return handle_options(request);
  if (m == "DESCRIBE") return handle_describe(c, request);
  if (m == "SETUP") return handle_setup(c, request);
  if (m == "PLAY") return handle_play(c, request);
  if (m == "PAUSE") return handle_pause(c, request);
  if (m == "TEARDOWN") return handle_teardown(c, request);
  if (m == "GET_PARAMETER") return handle_get_parameter(c, request);
  Response r = status(501);
  r.headers.emplace_back("Public", kPublicMethods);
  return r;
}

// --- Connections ------------------------------------------------------------

bool send_response(Connection &c, const Response &r, const std::optional<std::string> &cseq) {
  const std::string text = format_response(r.code, cseq, r.headers, r.body);
  if (!c.writer->write({reinterpret_cast<const std::uint8_t *>(text.data()), text.size()})) return false;
  if (r.play_after) r.play_after->play();
  return true;
}

bool handle_input(Connection &c);
gboolean on_wait_tick(gpointer data);

// Polls the wait of the connection's waiting request until it is done.
void start_waiting(Connection &c, Request request, Wait wait) {
  c.waiting = std::move(request);
  c.wait = std::move(wait);
  c.wait_timer = g_timeout_source_new(kWaitPollMs);
  g_source_set_callback(c.wait_timer, on_wait_tick, &c, nullptr);
  g_source_attach(c.wait_timer, g_source_get_context(c.source));
}

// Starts the media a request waits for; a media that does not start at
// all is answered 503 at once. Once the media is ready the request is
// handled again with it (as the connection's described media).
void start_preparing(Connection &c, Request request, const std::string &path) {
  g_autoptr(TlxRtspMediaFactory) factory = find_factory(*c.server, path);
  std::unique_ptr<Media> media = factory ? Media::start(factory, path, kPrerollTimeoutUs, nullptr) : nullptr;
  if (!media) {
    send_response(c, status(503), *request.header("CSeq"));
    return;
  }
  Request again = request;
  Wait wait{[&c] { return c.preparing->poll(nullptr); },
            [&c, again](Media::Readiness readiness) {
              if (readiness != Media::Readiness::kReady) return status(503);
              c.described = std::move(c.preparing);
              Response r = handle_request(c, again);
              return r.needs_media || r.wait ? status(503) : r;
            }};
  start_waiting(c, std::move(request), std::move(wait));
  c.preparing = std::move(media);
}

// Answers the waiting request once its wait is done; then the requests
// behind it.
gboolean on_wait_tick(gpointer data) {
  auto *c = static_cast<Connection *>(data);
  const Media::Readiness readiness = c->wait->poll();
  if (readiness == Media::Readiness::kPending) return G_SOURCE_CONTINUE;
  const Request request = std::move(*c->waiting);
  const Wait wait = std::move(*c->wait);
  const Response r = wait.answer(readiness);
  c->stop_waiting();
  if (!send_response(*c, r, *request.header("CSeq")) || !handle_input(*c)) close_connection(c);
  return G_SOURCE_REMOVE;
}

// Handles the whole requests in the connection's input, up to one that
// waits for its media; false when the connection is to end.
bool handle_input(Connection &c) {
  while (!c.waiting) {
    ParseResult parsed = parse_request(c.input);
    switch (parsed.status) {
      case ParseStatus::kIncomplete: return true;
      case ParseStatus::kInterleaved: c.input.erase(0, parsed.consumed); continue;
      case ParseStatus::kError: {
        Response r = status(parsed.error_code);
        send_response(c, r, parsed.cseq);
        return false;
      }
      case ParseStatus::kRequest: break;
    }
    c.input.erase(0, parsed.consumed);
    const Response r = handle_request(c, parsed.request);
    if (r.needs_media) {
      start_preparing(c, std::move(parsed.request), *r.needs_media);
      continue;
    }
    if (r.wait) {
      start_waiting(c, std::move(parsed.request), std::move(*r.wait));
      continue;
    }
    if (!send_response(c, r, *parsed.request.header("CSeq"))) return false;
  }
  return true;
}

gboolean on_readable(GSocket *, GIOCondition, gpointer data) {
  auto *c = static_cast<Connection *>(data);
  char buffer[kReadSize];
  GError *error = nullptr;
  const gssize n = g_socket_receive_with_blocking(c->socket, buffer, sizeof buffer, FALSE, nullptr, &error);
  if (n < 0 && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
    g_error_free(error);
    return G_SOURCE_CONTINUE;
  }
  g_clear_error(&error);
  if (n <= 0) {
    close_connection(c);
    return G_SOURCE_REMOVE;
  }
  c->last_activity_us = g_get_monotonic_time();
  c->server->sessions().touch_owned_by(c);
  c->input.append(buffer, static_cast<std::size_t>(n));
  // Input waits while a request's media prerolls, but only so much.
  if (c->input.size() > kMaxBufferedInput || !handle_input(*c)) {
    close_connection(c);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

// A connection ends after a minute without a request, or once its client
// has read nothing of what waits for it for a while (its media is dropped
// meanwhile, so that waiting costs nothing but memory).
gboolean on_check(gpointer data) {
  auto *c = static_cast<Connection *>(data);
  const gint64 now = g_get_monotonic_time();
  if (now - c->last_activity_us <= kIdleTimeoutUs && c->writer->stalled_for(now) <= kStallTimeoutUs) {
    return G_SOURCE_CONTINUE;
  }
  close_connection(c);
  return G_SOURCE_REMOVE;
}

void refuse_connection(GSocket *socket) {
  static constexpr char kBusy[] = "RTSP/1.0 503 Service Unavailable\r\n\r\n";
  g_socket_send_with_blocking(socket, kBusy, sizeof kBusy - 1, FALSE, nullptr, nullptr);
  g_socket_close(socket, nullptr);
  g_object_unref(socket);
}

gboolean on_incoming(GSocket *listener, GIOCondition, gpointer data) {
  auto *server = static_cast<ServerState *>(data);
  GSocket *socket = g_socket_accept(listener, nullptr, nullptr);
  if (!socket) return G_SOURCE_CONTINUE;
  if (server->connections.size() >= kMaxConnections) {
    refuse_connection(socket);
    return G_SOURCE_CONTINUE;
  }
  g_autoptr(GSocketAddress) remote = g_socket_get_remote_address(socket, nullptr);
  if (!remote || !G_IS_INET_SOCKET_ADDRESS(remote)) {
    refuse_connection(socket);
    return G_SOURCE_CONTINUE;
  }
  auto c = std::make_unique<Connection>();
  c->server = server;
  c->socket = socket;
  g_socket_set_blocking(socket, FALSE);
  // Packets go out as they are due: no waiting to fill a segment.
  g_socket_set_option(socket, IPPROTO_TCP, TCP_NODELAY, 1, nullptr);
  // The system's own buffer for a client is kept small, so that what waits
  // for a slow client waits in the writer's queue, whose media it drops,
  // not seconds of it in the system's.
  g_socket_set_option(socket, SOL_SOCKET, SO_SNDBUF, kSendBufferBytes, nullptr);
  GMainContext *context = g_source_get_context(server->listen_source);
  c->writer = std::make_shared<ConnectionWriter>(socket, context);
  c->peer = G_INET_ADDRESS(g_object_ref(g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(remote))));
  g_autofree gchar *peer_text = g_inet_address_to_string(c->peer);
  c->peer_text = peer_text;
  c->last_activity_us = g_get_monotonic_time();
  c->source = g_socket_create_source(socket, G_IO_IN, nullptr);
  g_source_set_callback(c->source, G_SOURCE_FUNC(on_readable), c.get(), nullptr);
  g_source_attach(c->source, context);
  c->check_timer = g_timeout_source_new_seconds(kCheckSeconds);
  g_source_set_callback(c->check_timer, on_check, c.get(), nullptr);
  g_source_attach(c->check_timer, context);
  Connection *key = c.get();
  server->connections.emplace(key, std::move(c));
  return G_SOURCE_CONTINUE;
}

std::optional<guint16> parse_service(const std::string &service) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(service.data(), service.data() + service.size(), value);
  if (service.empty() || ec != std::errc() || end != service.data() + service.size() || value > 65535) {
    return std::nullopt;
  }
  return static_cast<guint16>(value);
}

// Binds and listens; false when the address or service is unusable.
bool listen(ServerState &server) {
  const auto port = parse_service(server.service);
  server.local = g_inet_address_new_from_string(server.address.c_str());
  if (!port || !server.local) return false;
  server.listener = g_socket_new(g_inet_address_get_family(server.local), G_SOCKET_TYPE_STREAM,
                                 G_SOCKET_PROTOCOL_TCP, nullptr);
  if (!server.listener) return false;
  g_autoptr(GSocketAddress) address = g_inet_socket_address_new(server.local, *port);
  g_socket_set_listen_backlog(server.listener, kListenBacklog);
  if (!g_socket_bind(server.listener, address, TRUE, nullptr) || !g_socket_listen(server.listener, nullptr)) {
    g_clear_object(&server.listener);
    return false;
  }
  g_socket_set_blocking(server.listener, FALSE);
  g_autoptr(GSocketAddress) bound = g_socket_get_local_address(server.listener, nullptr);
  server.port = bound ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound)) : *port;
  return true;
}

}  // namespace

}  // namespace tlx::rtsp

enum { kPropZero, kPropAddress, kPropService };

struct _TlxRtspServer {
  GObject parent;
  tlx::rtsp::ServerState state;
};

G_DEFINE_TYPE(TlxRtspServer, tlx_rtsp_server, G_TYPE_OBJECT)

static void tlx_rtsp_server_set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  tlx::rtsp::ServerState &s = TLX_RTSP_SERVER(object)->state;
  const gchar *text = g_value_get_string(value);
  switch (prop_id) {
    case kPropAddress: s.address = text ? text : tlx::rtsp::kDefaultAddress; break;
    case kPropService: s.service = text ? text : tlx::rtsp::kDefaultService; break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
}

static void tlx_rtsp_server_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  tlx::rtsp::ServerState &s = TLX_RTSP_SERVER(object)->state;
  switch (prop_id) {
    case kPropAddress: g_value_set_string(value, s.address.c_str()); break;
    case kPropService: g_value_set_string(value, s.service.c_str()); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
}

static void tlx_rtsp_server_finalize(GObject *object) {
  std::destroy_at(&TLX_RTSP_SERVER(object)->state);
  G_OBJECT_CLASS(tlx_rtsp_server_parent_class)->finalize(object);
}

static void tlx_rtsp_server_class_init(TlxRtspServerClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = tlx_rtsp_server_set_property;
  gobject_class->get_property = tlx_rtsp_server_get_property;
  gobject_class->finalize = tlx_rtsp_server_finalize;
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(gobject_class, kPropAddress,
                                  g_param_spec_string("address", "Address", "The IP address to listen on",
                                                      tlx::rtsp::kDefaultAddress, flags));
  g_object_class_install_property(gobject_class, kPropService,
                                  g_param_spec_string("service", "Service", "The port to listen on",
                                                      tlx::rtsp::kDefaultService, flags));
}

static void tlx_rtsp_server_init(TlxRtspServer *server) { std::construct_at(&server->state); }

TlxRtspServer *tlx_rtsp_server_new(void) { return TLX_RTSP_SERVER(g_object_new(TLX_TYPE_RTSP_SERVER, nullptr)); }

TlxRtspMountPoints *tlx_rtsp_server_get_mount_points(TlxRtspServer *server) {
  g_return_val_if_fail(TLX_IS_RTSP_SERVER(server), nullptr);
  return TLX_RTSP_MOUNT_POINTS(g_object_ref(server->state.mounts));
}

TlxRtspSessionPool *tlx_rtsp_server_get_session_pool(TlxRtspServer *server) {
  g_return_val_if_fail(TLX_IS_RTSP_SERVER(server), nullptr);
  return TLX_RTSP_SESSION_POOL(g_object_ref(server->state.pool));
}

guint tlx_rtsp_server_attach(TlxRtspServer *server, GMainContext *context) {
  g_return_val_if_fail(TLX_IS_RTSP_SERVER(server), 0);
  tlx::rtsp::ServerState &s = server->state;
  if (s.listener || !tlx::rtsp::listen(s)) return 0;
  s.listen_source = g_socket_create_source(s.listener, G_IO_IN, nullptr);
  g_source_set_callback(s.listen_source, G_SOURCE_FUNC(tlx::rtsp::on_incoming), &s, nullptr);
  return g_source_attach(s.listen_source, context);
}

guint tlx_rtsp_server_get_bound_port(TlxRtspServer *server) {
  g_return_val_if_fail(TLX_IS_RTSP_SERVER(server), 0);
  return server->state.listener ? server->state.port : 0;
}
