# One RTSP request through libcurl (the curl command line offers only
# OPTIONS): prints the status code, the response headers and the body.
#
#   tlx_qa_rtsp_curl.py METHOD URL [TRANSPORT [SESSION]]
import ctypes
import sys

CURLOPT_URL = 10002
CURLOPT_HEADERFUNCTION = 20079
CURLOPT_WRITEFUNCTION = 20011
CURLOPT_RTSP_REQUEST = 189
CURLOPT_RTSP_STREAM_URI = 10191
CURLOPT_RTSP_SESSION_ID = 10190
CURLOPT_RTSP_TRANSPORT = 10192
CURLINFO_RESPONSE_CODE = 0x200002
METHODS = {"OPTIONS": 1, "DESCRIBE": 2, "SETUP": 4, "PLAY": 5, "PAUSE": 6, "TEARDOWN": 7, "GET_PARAMETER": 8}

curl = ctypes.CDLL("libcurl.so.4")
curl.curl_easy_init.restype = ctypes.c_void_p
curl.curl_easy_setopt.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p]
curl.curl_easy_perform.argtypes = [ctypes.c_void_p]
curl.curl_easy_getinfo.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p]
WRITE = ctypes.CFUNCTYPE(ctypes.c_size_t, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_size_t, ctypes.c_void_p)

method, url = sys.argv[1], sys.argv[2]
handle = curl.curl_easy_init()
heads, body = [], []
on_head = WRITE(lambda p, s, n, _: heads.append(ctypes.string_at(p, s * n)) or s * n)
on_body = WRITE(lambda p, s, n, _: body.append(ctypes.string_at(p, s * n)) or s * n)
keep = [ctypes.c_char_p(url.encode())]
curl.curl_easy_setopt(handle, CURLOPT_URL, keep[0])
curl.curl_easy_setopt(handle, CURLOPT_RTSP_STREAM_URI, keep[0])
curl.curl_easy_setopt(handle, CURLOPT_RTSP_REQUEST, ctypes.c_void_p(METHODS[method]))
if len(sys.argv) > 3 and sys.argv[3]:
    keep.append(ctypes.c_char_p(sys.argv[3].encode()))
    curl.curl_easy_setopt(handle, CURLOPT_RTSP_TRANSPORT, keep[-1])
if len(sys.argv) > 4:
    keep.append(ctypes.c_char_p(sys.argv[4].encode()))
    curl.curl_easy_setopt(handle, CURLOPT_RTSP_SESSION_ID, keep[-1])
curl.curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, ctypes.cast(on_head, ctypes.c_void_p))
curl.curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, ctypes.cast(on_body, ctypes.c_void_p))
result = curl.curl_easy_perform(handle)
code = ctypes.c_long(0)
curl.curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, ctypes.byref(code))
sys.stdout.write("%d\n" % code.value)
sys.stdout.write(b"".join(heads).decode("latin-1").replace("\r\n", "\n"))
sys.stdout.write(b"".join(body).decode("latin-1").replace("\r\n", "\n"))
sys.exit(0 if result in (0, 85) else 1)  # 85: a CSeq or session curl did not expect
