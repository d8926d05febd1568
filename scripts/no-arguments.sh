# Read (with `.`) by the scripts that take no arguments, after their own
# usage(): --help prints it; anything else is bad usage, status 2.
case $# in
0) ;;
*)
    case $1 in -h | --help) usage && exit 0 ;; esac
    usage >&2
    exit 2
    ;;
esac
