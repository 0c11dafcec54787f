/*
 * Provides a shell script that answers yt-dlp's command line, and a function that writes it to
 * disk as an executable. A version query and a bare verbose call are answered first and exit
 * before anything is recorded. Any other call takes its output folder from -o, records it, and
 * then acts out one scenario: a good download, an error report, a crash, heavy output or a process
 * left running.
 */
#pragma once

// A small stand-in for yt-dlp whose behaviour the address picks. It writes
// what it saw into the folder named by FAKE_YTDLP_RECORD, else into the job's
// folder: dir.txt (the job's folder), started, grandchild.pid.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace kaldri {

// The last argument is the address, and the first pattern found anywhere in it wins, so an address
// holding both "path" and "ok" runs the path case. One that matches nothing exits 0 without an
// audio file. In the progress case, emit drops the template's "download:" prefix and fills in its
// fields, so `emit downloading 1000 4000 NA` reports 1000 of 4000 bytes; the lines echoed after it
// are malformed on purpose. The literal ends at the first parenthesis followed directly by a
// double quote, so the script must not contain that pair.
constexpr const char* FAKE_YTDLP = R"(#!/bin/sh
[ "$1" = "--version" ] && { echo "${FAKE_YTDLP_VERSION:-2025.11.12}"; exit 0; }
# Its verbose header with no address, as yt-dlp lists its libraries.
if [ "$#" = 2 ] && [ "$1" = "--ignore-config" ] && [ "$2" = "-v" ]; then
  echo "[debug] Optional libraries: @LIBRARIES@" >&2
  echo "ERROR: You must provide at least one URL." >&2
  exit 2
fi
for last; do :; done
out=""
template=""
previous=""
for arg; do
  [ "$previous" = "-o" ] && out="$arg"
  [ "$previous" = "--progress-template" ] && template="$arg"
  previous="$arg"
done
dir=$(dirname "$out")
record="${FAKE_YTDLP_RECORD:-$dir}"
printf '%s' "$dir" > "$record/dir.txt"
# One progress line through the template it was given, as yt-dlp prints it.
emit() {
  printf '%s\n' "${template#download:}" | sed -e "s/%(progress.status)s/$1/" \
    -e "s/%(progress.downloaded_bytes)s/$2/" -e "s/%(progress.total_bytes)s/$3/" \
    -e "s/%(progress.total_bytes_estimate)s/$4/"
}
case "$last" in
  *path*) printf '%s' "$PATH" > "$dir/path.txt" ;;
  *ok*)
    for arg; do printf '%s\n' "$arg"; done > "$dir/args.txt"
    grep SigIgn /proc/$$/status > "$dir/sigign.txt" 2>/dev/null
    printf 'audio' > "$dir/audio.m4a" ;;
  *reports*)
    echo "[generic] extracting" >&2
    echo "ERROR: first problem" >&2
    echo "WARNING: not an error" >&2
    printf 'ERROR: last problem' >&2
    exit 1 ;;
  *long-line*)
    printf 'ERROR: ' >&2
    head -c 3000000 /dev/zero | tr '\0' x >&2
    printf '\nERROR: after the long line\n' >&2
    exit 1 ;;
  *flood-of-errors*)
    i=1
    while [ $i -le 150 ]; do echo "ERROR: report $i" >&2; i=$((i + 1)); done
    exit 1 ;;
  *bot-check*)
    echo "ERROR: [youtube] abc: Sign in to confirm you’re not a bot. Use --cookies-from-browser or --cookies for the authentication." >&2
    exit 1 ;;
  *nul-in-error*) printf 'ERROR: before\000after\n' >&2; exit 1 ;;
  *silent-one*) exit 1 ;;
  *usage*) echo "ERROR: bad option" >&2; exit 2 ;;
  *crash*) kill -SEGV $$ ;;
  *chatty*)
    head -c 2000000 /dev/zero
    head -c 2000000 /dev/zero >&2
    printf 'audio' > "$dir/audio.webm" ;;
  *grandchild*)
    sleep 300 &
    echo $! > "$dir/grandchild.pid"
    wait ;;
  *progress*)
    : > "$record/started"
    emit downloading 0 NA NA
    emit downloading 1000 4000 NA
    emit downloading 2000.5 NA 4096.0
    echo "kaldri-progress: downloading -5 4000 NA"
    echo "kaldri-progress: downloading 3000 40"
    echo "garbled"
    sleep 300 &
    echo $! > "$record/grandchild.pid"
    wait ;;
  *detached*)
    # A process in a session of its own that keeps yt-dlp's output open.
    setsid sh -c 'echo $$ > "$0/detached.pid"; exec sleep 300' "$record" &
    while [ ! -s "$record/detached.pid" ]; do sleep 0.01; done
    case "$last" in *stays*) : > "$record/started"; sleep 300 ;; esac
    printf 'audio' > "$dir/audio.m4a" ;;
  *leftover*)
    # One in its group with its output elsewhere: it outlives a good run.
    sleep 300 > /dev/null 2>&1 &
    echo $! > "$record/grandchild.pid"
    printf 'audio' > "$dir/audio.m4a" ;;
  *big*)
    : > "$record/started"
    head -c 33554432 /dev/zero > "$dir/audio.m4a" ;;
esac
exit 0
)";

// Installs the stand-in as `dir`/yt-dlp.
// The libraries its header lists: the challenge scripts among them, unless told.
inline constexpr const char* WITH_CHALLENGE_SCRIPTS = "certifi-2025.10.05, yt_dlp_ejs-0.8.0";

inline void install_fake_ytdlp(const std::filesystem::path& dir,
                               const std::string& libraries = WITH_CHALLENGE_SCRIPTS) {
    const auto program = dir / "yt-dlp";
    std::string script = FAKE_YTDLP;
    // The marker must stay in the script exactly once: only its first occurrence is replaced, and
    // without it replace would throw std::out_of_range. The list lands inside a double-quoted
    // echo, so the shell would interpret quotes, dollar signs or backquotes in it.
    script.replace(script.find("@LIBRARIES@"), std::string_view("@LIBRARIES@").size(), libraries);
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before anyone runs it.
    std::ofstream(program) << script;
    // A newly created file has no execute permission, and without it the script could not be
    // started as a program.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
}

}  // namespace kaldri
