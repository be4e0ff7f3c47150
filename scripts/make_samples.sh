#!/usr/bin/env bash
# Writes the sample tables in samples/ with voltari-cli itself:
#   customers.dbf + .dbt  dBase III with a memo, 20 customers
#   products.dbf + .fpt   FoxPro 2 with a memo and a binary (G) field
#   clients_ru.dbf + .dbt dBase III, Cyrillic text in cp866 (language driver 0x65)
# Usage: scripts/make_samples.sh [OUTPUT_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/samples}
"$root/scripts/build.sh" release voltari-cli >/dev/null
cli="$root/build/release/cli/voltari-cli"
mkdir -p "$out"

# ---- customers: dBase III with memo ------------------------------------------------------
t="$out/customers.dbf"
"$cli" create "$t" --overwrite --kind dbase3 --codepage cp437 \
  --field CUSTNO:N:6 --field COMPANY:C:30 --field CONTACT:C:24 --field CITY:C:18 \
  --field COUNTRY:C:14 --field PHONE:C:18 --field SINCE:D --field CREDIT:N:10:2 \
  --field ACTIVE:L --field NOTES:M
add() {
  "$cli" append "$t" CUSTNO="$1" COMPANY="$2" CONTACT="$3" CITY="$4" COUNTRY="$5" \
    PHONE="$6" SINCE="$7" CREDIT="$8" ACTIVE="$9" NOTES="${10}" >/dev/null
}
add 1001 "Harbour Lights Chandlery" "Margaret O'Neill" "Cork" "Ireland" "+353 21 455 0192" 19890314 12500 T \
  "Ship supplies. Pays within 30 days.
Prefers delivery on Tuesdays."
add 1002 "Nordlicht Feinkost GmbH" "Jürgen Bäcker" "Hamburg" "Germany" "+49 40 3290 118" 19910702 8200.5 T \
  "Delicatessen importer; orders cheese and cured meats in quarterly batches."
add 1003 "Café Olé" "Amélie Durand" "Lyon" "France" "+33 4 78 92 10 55" 19930117 1500 T ""
add 1004 "Copper Kettle Tea Rooms" "Arthur Pembroke" "Bath" "UK" "+44 1225 448 210" 19880509 950.75 F \
  "Closed for refurbishment since spring; account kept open at the owner's request."
add 1005 "Bodega San Telmo" "María José Ruiz" "Sevilla" "Spain" "+34 954 22 18 07" 19950822 4300 T \
  "Wine by the pallet. Requires customs papers in Spanish."
add 1006 "Fjord & Field AS" "Ingrid Solberg" "Bergen" "Norway" "+47 55 31 70 40" 19970403 22000 T ""
add 1007 "Great Lakes Outfitters" "Daniel Kowalski" "Duluth" "USA" "+1 218 555 0147" 19900930 17350 T \
  "Camping equipment. Seasonal peaks in May and September."
add 1008 "Ristorante Da Nonna" "Giuseppe Ferraro" "Bologna" "Italy" "+39 051 640 2231" 19960611 3120.4 T \
  "Pasta flour, tinned tomatoes, olive oil. Always asks for the old price list."
add 1009 "Maple Leaf Hardware" "Sophie Tremblay" "Québec" "Canada" "+1 418 555 0199" 19920218 6400 T ""
add 1010 "Southern Cross Traders" "Liam Fitzgerald" "Perth" "Australia" "+61 8 9325 4410" 19981125 11000 F \
  "Account suspended: two cheques returned in 1999."
add 1011 "Kyoto Paper Works" "Haruki Tanaka" "Kyoto" "Japan" "+81 75 221 3344" 19940808 9800 T \
  "Washi paper and envelopes; ships by sea freight only."
add 1012 "Alpine Dairy Cooperative" "Ueli Zürcher" "Bern" "Switzerland" "+41 31 310 22 80" 19870121 15000 T ""
add 1013 "Rio Grande Coffee Co." "Ana Beatriz Lima" "Santos" "Brazil" "+55 13 3219 4550" 19991004 27500 T \
  "Green coffee importer. Contract renewed every January."
add 1014 "Dutch Tulip Exporters" "Pieter van Dijk" "Haarlem" "Netherlands" "+31 23 531 0090" 19930329 5200 T ""
add 1015 "Baltic Amber House" "Rasa Jankauskiene" "Klaipeda" "Lithuania" "+370 46 410 771" 20000612 2750 T \
  "Jewellery wholesale; insured shipping required."
add 1016 "Prairie Grain Merchants" "Robert McAllister" "Regina" "Canada" "+1 306 555 0123" 19860715 31000 T \
  "Largest account. Credit review due each autumn."
add 1017 "Athena Olive Press" "Eleni Papadopoulou" "Kalamata" "Greece" "+30 27210 22 904" 19971130 4100 F ""
add 1018 "Highland Woollens Ltd" "Fiona MacLeod" "Inverness" "UK" "+44 1463 237 755" 19890227 7300 T \
  "Tweed and knitwear. Samples sent every March."
add 1019 "Cape Spice Company" "Thabo Nkosi" "Cape Town" "South Africa" "+27 21 418 3360" 20010905 3900 T ""
add 1020 "Danube River Cruises" "Katalin Szabó" "Budapest" "Hungary" "+36 1 318 4455" 19990419 12800 T \
  "Catering supplies for three boats; invoices in euro."
# One old customer, deleted but still in the file until the table is packed.
add 1021 "Obsolete Typewriters Inc." "Walter Remington" "Ilion" "USA" "+1 315 555 0100" 19850101 0 F \
  "Went out of business."
"$cli" delete "$t" 21

# ---- products: FoxPro 2 with memo and a binary field --------------------------------------
t="$out/products.dbf"
"$cli" create "$t" --overwrite --kind foxpro --codepage cp1252 \
  --field SKU:C:10 --field NAME:C:30 --field CATEGORY:C:12 --field PRICE:N:9:2 \
  --field WEIGHT:F:8:3 --field STOCK:N:6 --field ADDED:D --field ORGANIC:L \
  --field DETAILS:M --field ICON:G
icon=$(printf 'GIF89a\001\000\001\000\200\000\000\377\377\377\000\000\000!\371\004\001\000\000\000\000,\000\000\000\000\001\000\001\000\000\002\002D\001\000;' | base64 -w0)
prod() {
  "$cli" append "$t" SKU="$1" NAME="$2" CATEGORY="$3" PRICE="$4" WEIGHT="$5" STOCK="$6" \
    ADDED="$7" ORGANIC="$8" DETAILS="$9" ${10:+ICON=${10}} >/dev/null
}
prod TEA-0001 "Darjeeling First Flush" "Tea" 18.90 0.250 140 20230301 T \
  "Spring harvest from the Castleton estate. Brew at 85 °C for 3 minutes." "$icon"
prod TEA-0002 "Assam Breakfast" "Tea" 9.50 0.500 320 20220915 F "Strong, malty; takes milk well."
prod COF-0101 "Sidamo Whole Bean" "Coffee" 14.25 1.000 75 20230612 T \
  "Ethiopian washed coffee, notes of lemon and bergamot." "$icon"
prod COF-0102 "Espresso Blend No. 5" "Coffee" 12.00 1.000 210 20210110 F ""
prod CHO-0201 "Dark Chocolate 72%" "Chocolate" 3.80 0.100 860 20220401 T "Single origin, Ecuador."
prod SPI-0301 "Saffron Threads" "Spices" 24.00 0.002 40 20230120 F \
  "Grade I, from La Mancha. Store away from light."
prod SPI-0302 "Smoked Paprika" "Spices" 4.60 0.075 300 20221003 T ""
prod OIL-0401 "Extra Virgin Olive Oil" "Oils" 16.75 0.750 95 20231101 T \
  "Cold pressed Koroneiki olives, harvest 2023."
"$cli" put "$t" 4 STOCK=0 DETAILS="Discontinued: the roaster changed the recipe."

# ---- clients_ru: Cyrillic text in cp866 ---------------------------------------------------
t="$out/clients_ru.dbf"
"$cli" create "$t" --overwrite --kind dbase3 --codepage cp866 \
  --field KOD:N:5 --field NAZVANIE:C:30 --field GOROD:C:16 --field DOGOVOR:D \
  --field SUMMA:N:12:2 --field OPLACHENO:L --field PRIMECH:M
ru() {
  "$cli" append "$t" KOD="$1" NAZVANIE="$2" GOROD="$3" DOGOVOR="$4" SUMMA="$5" \
    OPLACHENO="$6" PRIMECH="$7" >/dev/null
}
ru 1 "ООО \"Северный ветер\"" "Архангельск" 19990315 125000.50 T "Поставка рыбы, оплата по факту."
ru 2 "ЗАО Уральские самоцветы" "Екатеринбург" 20000120 87400 F "Просрочка платежа - 30 дней."
ru 3 "Булочная №5" "Санкт-Петербург" 19980601 4320.75 T ""
ru 4 "Торговый дом \"Волга\"" "Самара" 20010911 256000 T "Крупный клиент. Скидка 5%."
ru 5 "Кооператив \"Ёлочка\"" "Новосибирск" 19971230 15999.99 F "Ёлки к Новому году, сезонный."
ru 6 "Фирма \"Байкал-Тур\"" "Иркутск" 20020405 64200 T ""

echo "samples written to $out" >&2
