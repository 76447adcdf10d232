"""Documents shaped like the ones the three services send, made for the benchmarks.

Seeded, so every run of bench/run reads the same bytes.
"""

import json
import random

BING_DOCUMENT = "/HPImageArchive.aspx?format=js&idx=0&n=1&mkt=en-US"
NATGEO_PAGE = "/photography/photo-of-the-day/"

# The og:image tag the agent looks for, and the same search for grep.
OG_IMAGE_ADDRESS = "https://i.natgeofe.com/n/4f5a7b2e/potd-2024-06-01_3x2.jpg"
GREP_OG_IMAGE = '<meta property="og:image" content=".*"/>'

# The Reddit selection for jq: image posts by suffix, the most up-voted one.
JQ_REDDIT = ('[.data.children[].data | select((.url | type) == "string" and .ups != null)'
             ' | select(.url | endswith(".jpg") or endswith(".png") or endswith(".gif"))]'
             ' | max_by(.ups) | .url')


def bing_document(image_path):
    """An archive answer with one image whose "url" is `image_path`."""
    image = {
        "startdate": "20240601", "fullstartdate": "202406010700", "enddate": "20240602",
        "url": image_path, "urlbase": image_path.split("_1920")[0],
        "copyright": "A quiet lagoon at dawn, somewhere warm (\u00a9 Someone/Agency)",
        "copyrightlink": "https://www.bing.com/search?q=lagoon&form=hpcapt",
        "title": "Info", "quiz": "/search?q=Bing+homepage+quiz", "wp": True,
        "hsh": "9a1b2c3d4e5f60718293a4b5c6d7e8f9", "drk": 1, "top": 1, "bot": 1, "hs": [],
    }
    return json.dumps({"images": [image], "tooltips": {
        "loading": "Loading...", "previous": "Previous image", "next": "Next image",
        "walle": "This image is not available to download as wallpaper.",
        "walls": "Download this image. Use of this image is restricted to wallpaper only."}},
        separators=(",", ":")).encode()


def natgeo_page(size):
    """A page of about `size` bytes on one line, as sites send their head:
    meta and link tags (closed with " />", so only the og:image tag fits the
    pattern), inline scripts with JSON and some non-ASCII text; the og:image
    tag stands about a third of the way in."""
    rng = random.Random(size)
    words = ["photo", "ocean", "caf\u00e9", "na\u00efve", "\u00fcber", "lagoon", "dawn",
             "r\u00e9sum\u00e9", "reef", "\u6771\u4eac", "ridge", "glacier", "\u00e5ngstr\u00f6m"]

    def text(n):
        return " ".join(rng.choice(words) for _ in range(n))

    def piece():
        kind = rng.randrange(4)
        if kind == 0:
            return '<meta name="%s" content="%s" />' % (rng.choice(words), text(8))
        if kind == 1:
            return '<link rel="preload" href="/assets/%08x.js" as="script" />' % rng.getrandbits(32)
        if kind == 2:
            blob = {"id": rng.getrandbits(40), "caption": text(20), "tags": [text(1)] * 3}
            return "<script>window.__data=%s;</script>" % json.dumps(blob, ensure_ascii=False)
        return '<div class="c%d"><p>%s</p></div>' % (rng.randrange(100), text(30))

    head = ['<!DOCTYPE html><html lang="en"><head><meta charset="utf-8" />'
            '<title>Photo of the Day</title>']
    tail = []
    tag = '<meta property="og:image" content="%s"/>' % OG_IMAGE_ADDRESS
    length = 0
    while length < size // 3:
        head.append(piece())
        length += len(head[-1].encode())
    while length < size - 100:
        tail.append(piece())
        length += len(tail[-1].encode())
    return ("".join(head) + tag + "".join(tail) + "</body></html>").encode()


def reddit_listing(posts):
    """A top listing of `posts` posts in the shape Reddit sends: i.redd.it
    images, imgur .gifv, galleries and self posts, each with the many members
    a real post carries."""
    rng = random.Random(posts)
    children = []
    for i in range(posts):
        kind = i % 5
        name = "%07x" % rng.getrandbits(28)
        url = {0: "https://i.redd.it/%s.jpg" % name,
               1: "https://i.redd.it/%s.png" % name,
               2: "https://i.imgur.com/%s.gifv" % name,
               3: "https://www.reddit.com/gallery/%s" % name,
               4: "https://www.reddit.com/r/wallpapers/comments/%s/a_title/" % name}[kind]
        data = {
            "approved_at_utc": None, "subreddit": "wallpapers", "selftext": "",
            "author_fullname": "t2_%s" % name, "saved": False, "gilded": 0, "clicked": False,
            "title": "Mountain lake at dawn [3840x2160] #%d" % i, "link_flair_richtext": [],
            "subreddit_name_prefixed": "r/wallpapers", "hidden": False, "pwls": 6,
            "link_flair_css_class": None, "downs": 0, "thumbnail_height": 78,
            "top_awarded_type": None, "hide_score": False, "name": "t3_%s" % name,
            "quarantine": False, "link_flair_text_color": "dark", "upvote_ratio": 0.97,
            "author_flair_background_color": None, "subreddit_type": "public",
            "ups": rng.randrange(50, 20000), "total_awards_received": 0,
            "media_embed": {}, "thumbnail_width": 140, "author_flair_template_id": None,
            "is_original_content": False, "user_reports": [], "secure_media": None,
            "is_reddit_media_domain": kind < 2, "is_meta": False, "category": None,
            "secure_media_embed": {}, "link_flair_text": None, "can_mod_post": False,
            "score": rng.randrange(50, 20000), "approved_by": None, "is_created_from_ads_ui": False,
            "author_premium": False, "thumbnail": "https://b.thumbs.redditmedia.com/%s.jpg" % name,
            "edited": False, "author_flair_css_class": None, "author_flair_richtext": [],
            "gildings": {}, "post_hint": "image" if kind < 2 else "link",
            "content_categories": None, "is_self": kind == 4, "mod_note": None,
            "created": 1717200000.0 + i, "link_flair_type": "text", "wls": 6,
            "removed_by_category": None, "banned_by": None, "author_flair_type": "text",
            "domain": url.split("/")[2], "allow_live_comments": False, "selftext_html": None,
            "likes": None, "suggested_sort": None, "banned_at_utc": None,
            "url_overridden_by_dest": url, "view_count": None, "archived": False,
            "no_follow": False, "is_crosspostable": True, "pinned": False, "over_18": False,
            "preview": {"images": [{"source": {"url": "https://preview.redd.it/%s.jpg?auto=webp"
                                                      % name, "width": 3840, "height": 2160},
                                    "resolutions": [{"url": "https://preview.redd.it/%s.jpg?w=%d"
                                                     % (name, w), "width": w,
                                                     "height": w * 9 // 16}
                                                    for w in (108, 216, 320, 640, 960, 1080)],
                                    "variants": {}, "id": name}], "enabled": True},
            "all_awardings": [], "awarders": [], "media_only": False, "can_gild": False,
            "spoiler": False, "locked": False, "author_flair_text": None, "treatment_tags": [],
            "visited": False, "removed_by": None, "num_reports": None, "distinguished": None,
            "subreddit_id": "t5_2qmjl", "author_is_blocked": False, "mod_reason_by": None,
            "num_comments": rng.randrange(500), "send_replies": True, "contest_mode": False,
            "author_patreon_flair": False, "author_flair_text_color": None,
            "permalink": "/r/wallpapers/comments/%s/a_title/" % name,
            "stickied": False, "url": url, "subreddit_subscribers": 2345678,
            "created_utc": 1717200000.0 + i, "num_crossposts": 0, "media": None,
            "is_video": False, "author": "someone_%d" % i, "id": name,
        }
        children.append({"kind": "t3", "data": data})
    return json.dumps({"kind": "Listing", "data": {
        "after": "t3_%s" % name, "dist": posts, "modhash": "", "geo_filter": "",
        "children": children, "before": None}}, separators=(",", ":")).encode()
