# Sourced by install.sh and test.sh. Run as root through sudo, a script
# installs the packages as root and then runs again as the user who called
# sudo, so the build tree and the installed bundle (~/.vst3) belong to that
# user. Run as a normal user, deps.sh asks sudo for apt-get alone; run as root
# without sudo, everything stays root's.

# Usage: run_as_invoking_user "$0" "$@" (returns only when no switch is needed).
run_as_invoking_user() {
    local script="$1"
    shift

    if [ "$(id -u)" -ne 0 ] || [ -z "${SUDO_USER:-}" ] || [ "$SUDO_USER" = root ]; then
        return 0
    fi

    "$(dirname "$script")/deps.sh"

    # sudo resets the environment; keep the project's own settings.
    local settings=()
    while IFS='=' read -r name _; do
        settings+=("$name=${!name}")
    done < <(env | grep -E '^OZL_[A-Z_]*=' || true)

    exec sudo -u "$SUDO_USER" -H -- env "${settings[@]}" "$script" "$@"
}
