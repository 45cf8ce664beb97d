#!/usr/bin/env bash
# Usage: check_install.sh <source folder> <build folder>
# Installs into a scratch prefix and uses the result as a newcomer would.
set -euo pipefail
source=$1 build=$2
scratch=$(mktemp -d)
trap 'jobs -p | xargs -r kill; rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name wex.pc)")
export PKG_CONFIG_PATH
libraries=$(pkg-config --variable=libdir wex)
read -ra cflags < <(pkg-config --cflags wex)

echo "Each header stands alone, in C and in C++."
for header in "$prefix"/include/wex/*.h; do
  cc -std=c11 -pedantic -Wall -Wextra -Werror -fsyntax-only "${cflags[@]}" -x c "$header"
  c++ -std=c++11 -Wall -Wextra -Werror -fsyntax-only "${cflags[@]}" -x c++ "$header"
done

echo "The libraries export what the headers declare, and nothing else."
printf '#include "%s"\n' "$prefix"/include/wex/*.h | cc -E -P "${cflags[@]}" -x c - | tr '\n;' ' \n' |
  sed -nE 's/.*visibility\("default"\)\)\)//p' | sed -E 's/__attribute__ *\(\(.*\)\)//; s/\(.*//; s/\[[^]]*\]//g' |
  tr ',' '\n' | grep -oE '\w+ *$' | tr -d ' ' | sort -u >"$scratch/declared"
nm -D --defined-only --without-symbol-versions "$libraries"/libwex*.so | awk 'NF == 3 && $2 != "A" { print $3 }' |
  sort -u >"$scratch/exported"
diff "$scratch/declared" "$scratch/exported"

echo "The examples build with CMake and with pkg-config."
cmake -S "$source/examples" -B "$scratch/examples" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$scratch/examples" >/dev/null
read -ra flags < <(pkg-config --cflags --libs wex)
cc "$source"/examples/greeter{_client,}.c "${flags[@]}" -Wl,-rpath,"$libraries" -o "$scratch/greeter_client"

greet_over() {
  local handle greeting
  echo "They talk over $*."
  read -r handle < <(exec timeout 20 "$scratch/examples/greeter_server" "$@" tcp_127.0.0.1_0)
  greeting=$("$scratch/greeter_client" "$handle" world) || true
  kill $!
  [[ $greeting == "Hello, world!" ]]
}
greet_over sunrpc sunrpcrm
greet_over courier sunrpcrm
greet_over iiop_1_0_1
greet_over http_1_1
greet_over w3ng_1.0 sunrpcrm
