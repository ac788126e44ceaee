"""The benchmark table as a chart: fps per scene as grouped bars on a log scale, our
series (blue and green shades) beside the peers' (greys and orange), each bar labelled
with its figure. Needs matplotlib (Debian's python3-matplotlib)."""
import math

MISSING = "matplotlib is not installed (python3-matplotlib)"

OURS = ["#1f4e9c", "#6f9be0", "#1d7a3a", "#74c48a", "#5b2c83", "#b58bd6"]
PEERS = ["#555555", "#e07b00", "#a8a8a8", "#c9a000"]


def write(path, title, labels, series):
    """labels: one per scene; series: (name, [fps or None per scene], "ours" | "peer").
    Returns False when matplotlib is missing."""
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return False
    # Each scene's bars side by side, only those with a figure, in the order of series.
    present = [[k for k, (_, vals, _) in enumerate(series) if vals[i]] for i in range(len(labels))]
    width = 0.8 / max([1] + [len(p) for p in present])
    fig, ax = plt.subplots(figsize=(max(10, 1.6 * len(labels) + 3), 7), dpi=120)
    ours, peers = iter(OURS), iter(PEERS)
    top = max((v for _, vals, _ in series for v in vals if v), default=1)
    for k, (name, vals, kind) in enumerate(series):
        colour = next(ours if kind == "ours" else peers, "#888888")
        pts = [(i + (p.index(k) - (len(p) - 1) / 2) * width, vals[i]) for i, p in enumerate(present) if k in p]
        if not pts:
            continue
        bars = ax.bar([x for x, _ in pts], [v for _, v in pts], width, label=name, color=colour,
                      edgecolor="white" if kind == "ours" else "black", linewidth=0.4)
        for b, (_, v) in zip(bars, pts):
            ax.annotate("%.0f" % v, (b.get_x() + b.get_width() / 2, v), xytext=(0, 2), textcoords="offset points",
                        ha="center", va="bottom", rotation=90, fontsize=6)
    ax.set_yscale("log")
    ax.set_ylim(top=10 ** (math.log10(top) + 0.5))
    ax.set_ylabel("frames per second (log scale)")
    ax.set_xticks(range(len(labels)))
    ax.set_xticklabels(labels, fontsize=9)
    ax.set_title(title, fontsize=10)
    ax.grid(axis="y", which="major", alpha=0.4)
    ax.grid(axis="y", which="minor", alpha=0.12)
    ax.set_axisbelow(True)
    ax.legend(fontsize=8, ncol=min(4, len(series)), loc="upper center", bbox_to_anchor=(0.5, -0.07))
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)
    return True
